#!/usr/bin/env python3
"""Runs every benchmark pair of bench/pairs.tsv and checks it against its target.

Each benchmark binary runs once, for all of its rows, with a few interleaved
repetitions and JSON output; every repetition gives one figure per row
(a ratio to the anchor, a CPU time or a counter), and a row meets its target
when the median figure does. The table printed shows the median, the range
over the repetitions and the target, under the machine's CPU model, core
count and load average before and after the run. The exit status is 0 when
every row meets its target, 1 when one does not (a benchmark that reported an
error, a binary that failed or a benchmark that is missing is a miss, with
its message), 2 for a bad command line or table.

    tools/bench_check.py [--build DIR] [--repetitions N] [--filter REGEX]
                         [--min-time SECONDS] [--markdown]
                         [--update FILE]   # replace FILE's generated section

Timings do not belong in tests: this is a tool to run by hand
(`make bench-check`), not part of `make test`.
"""

import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import textwrap
import time
from dataclasses import dataclass, field

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BEGIN_MARK = "<!-- bench-check:begin -->"
END_MARK = "<!-- bench-check:end -->"

# kind -> (compare, figure from library and anchor times, target text)
KINDS = {
    "time-at-most": ("<=", lambda lib, anc: lib / anc, "time <= {v}x the anchor's"),
    "throughput-at-least": (">=", lambda lib, anc: anc / lib, "throughput >= {v}x the anchor's"),
    "faster-at-least": (">=", lambda lib, anc: anc / lib, ">= {v}x faster"),
    "cpu-ms-under": ("<", None, "< {v} ms CPU"),
    "counter-at-most": ("<=", None, "{counter} <= {v}"),
}
UNIT_NS = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}


class TableError(Exception):
    pass


class Miss(Exception):
    """A row that cannot be measured; its message is shown in the table."""


@dataclass
class Pair:
    binary: str
    library: str
    anchor: str  # "" for none
    kind: str
    counter: str  # for counter-at-most
    value: float
    label: str

    def target_text(self):
        return KINDS[self.kind][2].format(v=f"{self.value:g}", counter=self.counter)


@dataclass
class Row:
    pair: Pair
    figures: list = field(default_factory=list)
    anchor_ms: float = None  # median anchor time, for absolute rows
    met: bool = False
    message: str = ""

    @property
    def median(self):
        return statistics.median(self.figures) if self.figures else None


def fmt(x):
    """A measured figure: three significant digits, without exponents."""
    if x is None:
        return "-"
    if abs(x) >= 100:
        return f"{x:.0f}"
    if x != 0 and abs(x) < 0.001:
        return f"{x:.2e}"
    return f"{x:#.3g}"


def parse_pairs(text):
    """The rows of a pairs table; TableError names the line of a bad row."""
    pairs = []
    for number, line in enumerate(text.splitlines(), 1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        cols = line.rstrip("\n").split("\t")
        if len(cols) != 6:
            raise TableError(f"line {number}: {len(cols)} tab-separated columns, want 6")
        binary, library, anchor, kind, value, label = (c.strip() for c in cols)
        kind, _, counter = kind.partition(":")
        if kind not in KINDS:
            raise TableError(f"line {number}: unknown kind {kind!r}")
        if (kind == "counter-at-most") != bool(counter):
            raise TableError(f"line {number}: only counter-at-most names a counter (counter-at-most:NAME)")
        anchor = "" if anchor == "-" else anchor
        if KINDS[kind][1] is not None and not anchor:
            raise TableError(f"line {number}: {kind} needs an anchor")
        try:
            number_value = float(value)
        except ValueError:
            raise TableError(f"line {number}: value {value!r} is not a number") from None
        for pattern in (library, anchor):
            try:
                re.compile(pattern)
            except re.error as e:
                raise TableError(f"line {number}: bad name {pattern!r}: {e}") from None
        pairs.append(Pair(binary, library, anchor, kind, counter, number_value, label))
    return pairs


def runs_by_name(doc):
    """The iteration runs (not aggregates) of a Google Benchmark JSON report, by run name."""
    runs = {}
    for entry in doc.get("benchmarks", []):
        if entry.get("run_type", "iteration") != "iteration":
            continue
        runs.setdefault(entry.get("run_name", entry["name"]), []).append(entry)
    return runs


def find_runs(runs, pattern, what):
    """The repetitions of the one run named pattern (or matching it as a whole)."""
    if pattern in runs:
        name = pattern
    else:
        names = [n for n in runs if re.fullmatch(pattern, n)]
        if len(names) != 1:
            found = "no run" if not names else f"{len(names)} runs ({', '.join(sorted(names))})"
            raise Miss(f"{what} {pattern!r}: {found}")
        name = names[0]
    entries = runs[name]
    for entry in entries:
        if entry.get("error_occurred"):
            raise Miss(f"{name}: {entry.get('error_message') or 'error'}")
    return name, entries


def nanoseconds(name, entry, which=None):
    """A run's time per iteration: CPU, or wall for runs named .../real_time
    or .../manual_time (timed by the benchmark itself)."""
    which = which or ("real_time" if name.endswith(("/real_time", "/manual_time")) else "cpu_time")
    return entry[which] * UNIT_NS[entry.get("time_unit", "ns")]


def by_repetition(entries):
    return {e.get("repetition_index", i): e for i, e in enumerate(entries)}


def evaluate(pair, runs):
    """The row of one pair from the runs of its binary."""
    row = Row(pair)
    try:
        lib_name, lib = find_runs(runs, pair.library, "library benchmark")
        anchor = None
        if pair.anchor:
            anchor_name, anchor = find_runs(runs, pair.anchor, "anchor benchmark")
        compare, ratio, _ = KINDS[pair.kind]
        if ratio is not None:
            lib_reps, anchor_reps = by_repetition(lib), by_repetition(anchor)
            common = sorted(set(lib_reps) & set(anchor_reps))
            row.figures = [ratio(nanoseconds(lib_name, lib_reps[i]), nanoseconds(anchor_name, anchor_reps[i]))
                           for i in common]
        elif pair.kind == "cpu-ms-under":
            row.figures = [nanoseconds(lib_name, e, "cpu_time") / 1e6 for e in lib]
            if anchor:
                row.anchor_ms = statistics.median(nanoseconds(anchor_name, e, "cpu_time") / 1e6 for e in anchor)
        else:
            if any(pair.counter not in e for e in lib):
                raise Miss(f"{lib_name}: no counter {pair.counter!r}")
            row.figures = [float(e[pair.counter]) for e in lib]
        if not row.figures:
            raise Miss("no repetition to compare")
        m = row.median
        row.met = {"<=": m <= pair.value, ">=": m >= pair.value, "<": m < pair.value}[compare]
    except Miss as miss:
        row.met, row.message = False, str(miss)
    return row


def name_filter(pairs):
    """A Google Benchmark filter that runs just the rows' benchmarks."""
    names = sorted({p.library for p in pairs} | {p.anchor for p in pairs if p.anchor})
    return "^(" + "|".join(names) + ")$"


def run_binary(path, pairs, repetitions, min_time):
    """Runs one binary for its rows; (runs by name, None) or (None, why it failed)."""
    if not os.access(path, os.X_OK):
        return None, f"{path} is not built"
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        args = [path, f"--benchmark_filter={name_filter(pairs)}",
                f"--benchmark_repetitions={repetitions}",
                "--benchmark_enable_random_interleaving=true",
                f"--benchmark_out={out.name}", "--benchmark_out_format=json"]
        if min_time:
            args.append(f"--benchmark_min_time={min_time}")
        proc = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if proc.returncode != 0:
            tail = " / ".join(proc.stderr.strip().splitlines()[-3:]) or "no message"
            return None, f"{os.path.basename(path)} exited with status {proc.returncode}: {tail}"
        try:
            with open(out.name) as f:
                return runs_by_name(json.load(f)), None
        except (OSError, ValueError) as e:
            return None, f"{os.path.basename(path)}: unreadable JSON report ({e})"


def check(pairs, run):
    """Rows for every pair; run(binary, its pairs) gives (runs, error)."""
    rows = []
    binaries = list(dict.fromkeys(p.binary for p in pairs))
    for binary in binaries:
        mine = [p for p in pairs if p.binary == binary]
        runs, error = run(binary, mine)
        for pair in mine:
            rows.append(Row(pair, message=error) if error else evaluate(pair, runs))
    return rows


def figure_text(row):
    p = row.pair
    if row.median is None:
        return "-", "-"
    spread = f"{fmt(min(row.figures))}-{fmt(max(row.figures))}"
    if p.kind == "cpu-ms-under":
        anchor = f" (anchor {fmt(row.anchor_ms)} ms)" if row.anchor_ms is not None else ""
        return f"{fmt(row.median)} ms{anchor}", spread + " ms"
    if p.kind == "counter-at-most":
        return fmt(row.median), spread
    noun = {"time-at-most": " time", "throughput-at-least": " throughput", "faster-at-least": " faster"}
    return f"{fmt(row.median)}x{noun[p.kind]}", spread + "x"


def verdict(row):
    if row.met:
        return "met"
    return "MISSED" + (f": {row.message}" if row.message else "")


def machine():
    cpu = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return cpu, os.cpu_count() or 0


def load_average():
    try:
        with open("/proc/loadavg") as f:
            return " ".join(f.read().split()[:3])
    except OSError:
        return "unknown"


def git_revision():
    try:
        return subprocess.run(["git", "-C", ROOT, "describe", "--always", "--dirty"],
                              capture_output=True, text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


HEADERS = ["Benchmark", "Library", "Anchor", "Median", "Range", "Target", "Result"]


def table_cells(rows):
    return [[r.pair.label, r.pair.library, r.pair.anchor or "-", *figure_text(r),
             r.pair.target_text(), verdict(r)] for r in rows]


def text_report(rows, info):
    lines = [f"bench-check {info['date']}, {info['revision']}: {info['cpu']}, {info['cores']} cores",
             f"load average {info['load_before']} before, {info['load_after']} after; "
             f"{info['repetitions']} interleaved repetitions; CPU times (wall for .../real_time and .../manual_time)", ""]
    cells = [HEADERS] + table_cells(rows)
    widths = [max(len(c[i]) for c in cells) for i in range(len(HEADERS) - 1)]
    for c in cells:
        lines.append("  ".join(x.ljust(w) for x, w in zip(c, widths)) + "  " + c[-1])
    lines += ["", tally(rows)]
    return "\n".join(lines) + "\n"


def tally(rows):
    missed = [r.pair.label for r in rows if not r.met]
    return f"{len(rows) - len(missed)} of {len(rows)} targets met" + (
        f"; missed: {'; '.join(missed)}." if missed else ".")


def markdown_report(rows, info):
    def cell(text):
        return text.replace("|", "\\|")
    about = (f"CPU: {info['cpu']}, {info['cores']} cores; load average {info['load_before']} before "
             f"the run and {info['load_after']} after. `make bench-check`: {info['repetitions']} "
             f"interleaved repetitions of each benchmark, at `{info['revision']}`; median of the "
             "per-repetition figures and their range. Times are CPU times (wall times for runs "
             "named `.../real_time` or `.../manual_time`). " + tally(rows))
    lines = [f"### {info['date']}, {info['cpu']}", "", textwrap.fill(about, 76), "",
             "| " + " | ".join(HEADERS) + " |", "|" + "---|" * len(HEADERS)]
    for c in table_cells(rows):
        c[1], c[2] = f"`{c[1]}`", (f"`{c[2]}`" if c[2] != "-" else "-")
        lines.append("| " + " | ".join(cell(x) for x in c) + " |")
    return "\n".join(lines) + "\n"


def replace_section(document, section):
    """document with the text between the bench-check markers replaced by section."""
    start, end = document.find(BEGIN_MARK), document.find(END_MARK)
    if start < 0 or end < start:
        raise TableError(f"no {BEGIN_MARK} ... {END_MARK} section")
    return document[:start + len(BEGIN_MARK)] + "\n\n" + section.strip("\n") + "\n\n" + document[end:]


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"), help="the build directory")
    parser.add_argument("--pairs", default=os.path.join(ROOT, "bench", "pairs.tsv"))
    parser.add_argument("--repetitions", type=int, default=3)
    parser.add_argument("--min-time", help="seconds per repetition (Google Benchmark's --benchmark_min_time)")
    parser.add_argument("--filter", help="only the rows whose binary, label or names this regex finds")
    parser.add_argument("--markdown", action="store_true", help="print the table as Markdown")
    parser.add_argument("--update", metavar="FILE", help="replace FILE's bench-check section with the Markdown table")
    args = parser.parse_args(argv)
    if args.repetitions < 1:
        parser.error("--repetitions must be at least 1")
    try:
        with open(args.pairs) as f:
            pairs = parse_pairs(f.read())
        if args.filter:
            wanted = re.compile(args.filter)
            pairs = [p for p in pairs if any(wanted.search(s) for s in (p.binary, p.label, p.library, p.anchor))]
        if not pairs:
            raise TableError(f"no row of {args.pairs} is selected")
        if args.update:
            with open(args.update) as f:
                document = f.read()
            replace_section(document, "")  # fail before the long run, not after
    except (OSError, TableError, re.error) as e:
        print(f"bench-check: {e}", file=sys.stderr)
        return 2

    cpu, cores = machine()
    info = {"date": time.strftime("%Y-%m-%d"), "cpu": cpu, "cores": cores, "revision": git_revision(),
            "repetitions": args.repetitions, "load_before": load_average()}

    def run(binary, mine):
        print(f"bench-check: running {binary} ({len(mine)} rows)", file=sys.stderr, flush=True)
        return run_binary(os.path.join(args.build, "bench", binary), mine, args.repetitions, args.min_time)

    rows = check(pairs, run)
    info["load_after"] = load_average()
    sys.stdout.write(markdown_report(rows, info) if args.markdown else text_report(rows, info))
    if args.update:
        with open(args.update, "w") as f:
            f.write(replace_section(document, markdown_report(rows, info)))
    return 0 if all(r.met for r in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
