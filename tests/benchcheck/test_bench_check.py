#!/usr/bin/env python3
"""Tests of tools/bench_check.py on canned Google Benchmark JSON: the pairs
table, the ratio and target arithmetic, misses and the exit status. Nothing
here is timed; the "benchmarks" are scripts that write fixed reports."""

import io
import json
import os
import stat
import sys
import tempfile
import textwrap
import unittest
from contextlib import redirect_stderr, redirect_stdout

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import bench_check as bc  # noqa: E402


def run(name, rep, cpu, real=None, unit="ns", **extra):
    entry = {"name": name, "run_name": name, "run_type": "iteration", "repetition_index": rep,
             "iterations": 10, "real_time": real if real is not None else cpu, "cpu_time": cpu,
             "time_unit": unit}
    entry.update(extra)
    return entry


def aggregate(name, cpu):
    return {"name": name + "_median", "run_name": name, "run_type": "aggregate",
            "aggregate_name": "median", "real_time": cpu, "cpu_time": cpu, "time_unit": "ns"}


# Three repetitions of a library run (in us) beside its anchor (in ms), a
# wall-time pair, a run with a counter, and aggregates that must be ignored.
REPORT = {"benchmarks": [
    run("Lib", 0, 150.0, unit="us"), run("Anchor", 0, 0.100, unit="ms"),
    run("Lib", 1, 300.0, unit="us"), run("Anchor", 1, 0.100, unit="ms"),
    run("Lib", 2, 200.0, unit="us"), run("Anchor", 2, 0.200, unit="ms"),
    aggregate("Lib", 1.0), aggregate("Anchor", 1e9),
    run("Shift/real_time", 0, 1.0, real=12.0, unit="ms", extra_rss_MiB=0.5),
    run("Shift/real_time", 1, 1.0, real=9.0, unit="ms", extra_rss_MiB=9.0),
    run("Shift/real_time", 2, 1.0, real=6.0, unit="ms", extra_rss_MiB=0.0),
    run("Copy/real_time", 0, 50.0, real=6.0, unit="ms"),
    run("Copy/real_time", 1, 50.0, real=6.0, unit="ms"),
    run("Copy/real_time", 2, 50.0, real=6.0, unit="ms"),
    run("Start/iterations:2/manual_time", 0, 1.0, real=40.0, unit="ms"),
    run("Start/iterations:2/manual_time", 1, 1.0, real=30.0, unit="ms"),
    run("Start/iterations:2/manual_time", 2, 1.0, real=20.0, unit="ms"),
    run("Arg/32", 0, 10.0), run("Arg/4096", 0, 10.0),
    run("Broken", 0, 0.0, error_occurred=True, error_message="results differ: 12 against 13"),
]}


def pair(library, anchor, kind, value, counter=""):
    return bc.Pair("b", library, anchor, kind, counter, value, "label")


class PairsTableTest(unittest.TestCase):
    def test_reads_rows_and_skips_comments(self):
        pairs = bc.parse_pairs(textwrap.dedent("""\
            # binary library anchor kind value label
            bench_x\tLib\tAnchor\ttime-at-most\t1.5\tA pair

            bench_x\tShift/real_time\t-\tcounter-at-most:extra_rss_MiB\t8\tMemory
            """))
        self.assertEqual(pairs, [
            bc.Pair("bench_x", "Lib", "Anchor", "time-at-most", "", 1.5, "A pair"),
            bc.Pair("bench_x", "Shift/real_time", "", "counter-at-most", "extra_rss_MiB", 8.0, "Memory")])

    def test_bad_rows_name_their_line(self):
        cases = [
            ("five columns", "b\tL\tA\ttime-at-most\t1", "2 tab-separated|5 tab-separated"),
            ("unknown kind", "b\tL\tA\tslower-at-most\t1\tx", "unknown kind"),
            ("counter without name", "b\tL\t-\tcounter-at-most\t8\tx", "counter-at-most:NAME"),
            ("name on a ratio kind", "b\tL\tA\ttime-at-most:x\t8\tx", "counter-at-most:NAME"),
            ("ratio without anchor", "b\tL\t-\tfaster-at-least\t2\tx", "needs an anchor"),
            ("value not a number", "b\tL\tA\ttime-at-most\ttwice\tx", "not a number"),
            ("bad regex", "b\tL(\tA\ttime-at-most\t1\tx", "bad name"),
        ]
        for name, line, message in cases:
            with self.subTest(name):
                with self.assertRaisesRegex(bc.TableError, "line 2: .*(" + message + ")"):
                    bc.parse_pairs("# header\n" + line + "\n")

    def test_the_project_table_parses(self):
        with open(os.path.join(bc.ROOT, "bench", "pairs.tsv")) as f:
            self.assertTrue(bc.parse_pairs(f.read()))


class EvaluateTest(unittest.TestCase):
    runs = bc.runs_by_name(REPORT)

    def test_figures_per_repetition_median_and_range(self):
        # Library 150/300/200 us against anchor 100/100/200 us: time ratios
        # 1.5, 3.0, 1.0 (median 1.5); throughput ratios their inverses.
        cases = [
            ("time", pair("Lib", "Anchor", "time-at-most", 1.5), [1.5, 3.0, 1.0], True),
            ("time missed", pair("Lib", "Anchor", "time-at-most", 1.4), [1.5, 3.0, 1.0], False),
            ("throughput", pair("Lib", "Anchor", "throughput-at-least", 0.66), [2 / 3, 1 / 3, 1.0], True),
            ("faster missed", pair("Lib", "Anchor", "faster-at-least", 1.0), [2 / 3, 1 / 3, 1.0], False),
            ("cpu under", pair("Lib", "Anchor", "cpu-ms-under", 0.25), [0.15, 0.3, 0.2], True),
            ("cpu not under", pair("Lib", "Anchor", "cpu-ms-under", 0.2), [0.15, 0.3, 0.2], False),
            ("wall time for real_time runs", pair("Shift/real_time", "Copy/real_time", "time-at-most", 1.5),
             [2.0, 1.5, 1.0], True),
            ("wall time for manual_time runs",
             pair("Start/iterations:2/manual_time", "Copy/real_time", "time-at-most", 4), [40 / 6, 5.0, 20 / 6], False),
            ("counter", pair("Shift/real_time", "", "counter-at-most", 8, "extra_rss_MiB"), [0.5, 9.0, 0.0], True),
            ("counter missed", pair("Shift/real_time", "", "counter-at-most", 0.4, "extra_rss_MiB"),
             [0.5, 9.0, 0.0], False),
            ("regex for a run", pair("Arg/3.*", "Arg/40.*", "time-at-most", 1), [1.0], True),
        ]
        for name, p, figures, met in cases:
            with self.subTest(name):
                row = bc.evaluate(p, self.runs)
                self.assertEqual(row.message, "")
                for got, want in zip(row.figures, figures, strict=True):
                    self.assertAlmostEqual(got, want)
                self.assertEqual(row.met, met)

    def test_cpu_row_shows_the_anchor(self):
        row = bc.evaluate(pair("Lib", "Anchor", "cpu-ms-under", 50), self.runs)
        self.assertEqual(bc.figure_text(row), ("0.200 ms (anchor 0.100 ms)", "0.150-0.300 ms"))

    def test_rows_that_cannot_be_measured_are_misses_with_their_message(self):
        cases = [
            ("error reported", pair("Broken", "Anchor", "time-at-most", 9), "results differ: 12 against 13"),
            ("anchor missing", pair("Lib", "TagLib", "time-at-most", 9), "anchor benchmark 'TagLib': no run"),
            ("regex matches two", pair("Arg/.*", "Anchor", "time-at-most", 9), "2 runs"),
            ("no such counter", pair("Lib", "", "counter-at-most", 9, "rss"), "no counter 'rss'"),
        ]
        for name, p, message in cases:
            with self.subTest(name):
                row = bc.evaluate(p, self.runs)
                self.assertFalse(row.met)
                self.assertIn(message, row.message)
                self.assertIn(message, bc.verdict(row))


FAKE_BENCHMARK = """#!/usr/bin/env python3
import shutil, sys
args = dict(a.split("=", 1) for a in sys.argv[1:] if "=" in a)
assert args["--benchmark_repetitions"] == "3", args
assert args["--benchmark_filter"] == "^(Anchor|Lib)$", args
shutil.copy(sys.argv[0] + ".json", args["--benchmark_out"])
sys.stderr.write("{message}")
sys.exit({status})
"""


class CommandTest(unittest.TestCase):
    """The whole command on fake benchmark binaries that write canned reports."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        os.makedirs(os.path.join(self.dir.name, "bench"))

    def binary(self, name, status=0, message=""):
        path = os.path.join(self.dir.name, "bench", name)
        with open(path, "w") as f:
            f.write(FAKE_BENCHMARK.format(status=status, message=message))
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
        with open(path + ".json", "w") as f:
            json.dump(REPORT, f)

    def main(self, table, *extra):
        pairs = os.path.join(self.dir.name, "pairs.tsv")
        with open(pairs, "w") as f:
            f.write(table)
        out, err = io.StringIO(), io.StringIO()
        with redirect_stdout(out), redirect_stderr(err):
            status = bc.main(["--build", self.dir.name, "--pairs", pairs, *extra])
        return status, out.getvalue(), err.getvalue()

    def test_exit_status_follows_the_targets(self):
        self.binary("bench_a")
        self.binary("bench_fails", status=1, message="bench_fails: library and anchor differ at tag 7")
        met = "bench_a\tLib\tAnchor\ttime-at-most\t2\tMet row\n"
        missed = "bench_a\tLib\tAnchor\ttime-at-most\t1.2\tMissed row\n"
        failed = "bench_fails\tLib\tAnchor\ttime-at-most\t2\tFailing binary\n"
        unbuilt = "bench_none\tLib\tAnchor\ttime-at-most\t2\tNot built\n"
        status, out, _ = self.main(met)
        self.assertEqual(status, 0, out)
        self.assertRegex(out, r"Met row .* 1\.50x time +1\.00-3\.00x +time <= 2x the anchor's +met\n")
        self.assertIn("1 of 1 targets met.", out)
        for table, message in [(met + missed, "MISSED\n\n1 of 2 targets met; missed: Missed row."),
                               (met + failed, "MISSED: bench_fails exited with status 1: "
                                              "bench_fails: library and anchor differ at tag 7"),
                               (unbuilt, "bench_none is not built")]:
            with self.subTest(table):
                status, out, _ = self.main(table)
                self.assertEqual(status, 1, out)
                self.assertIn(message, out)

    def test_filter_selects_rows_and_a_bad_table_is_status_2(self):
        self.binary("bench_a")
        table = ("bench_a\tLib\tAnchor\ttime-at-most\t2\tKept\n"
                 "bench_none\tLib\tAnchor\ttime-at-most\t2\tFiltered out\n")
        status, out, _ = self.main(table, "--filter", "Kept")
        self.assertEqual(status, 0, out)
        self.assertNotIn("Filtered out", out)
        self.assertEqual(self.main(table, "--filter", "nothing")[0], 2)
        self.assertEqual(self.main("bench_a\tLib\tAnchor\tfaster\t2\tx\n")[0], 2)

    def test_markdown_replaces_only_the_marked_section(self):
        self.binary("bench_a")
        doc = os.path.join(self.dir.name, "BENCHMARKS.md")
        with open(doc, "w") as f:
            f.write(f"# Title\n\nProse before.\n\n{bc.BEGIN_MARK}\nold figures\n{bc.END_MARK}\n\nProse after.\n")
        status, out, _ = self.main("bench_a\tLib\tAnchor\tfaster-at-least\t0.5\tA | B\n", "--update", doc)
        self.assertEqual(status, 0, out)
        with open(doc) as f:
            text = f.read()
        self.assertTrue(text.startswith("# Title\n\nProse before.\n\n" + bc.BEGIN_MARK + "\n\n### "), text)
        self.assertTrue(text.endswith("\n\n" + bc.END_MARK + "\n\nProse after.\n"), text)
        self.assertNotIn("old figures", text)
        self.assertIn("| A \\| B | `Lib` | `Anchor` | 0.667x faster | 0.333-1.00x | >= 0.5x faster | met |", text)
        self.assertIn(bc.machine()[0], text)
        with open(doc, "w") as f:
            f.write("no markers\n")
        self.assertEqual(self.main("bench_a\tLib\tAnchor\tfaster-at-least\t0.5\tx\n", "--update", doc)[0], 2)


if __name__ == "__main__":
    unittest.main()
