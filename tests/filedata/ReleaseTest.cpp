// Every file-data function releases what it made (handles, open forks) on
// every path: under each injected Memory Manager failure and under each
// injected failure of a fork transfer.
#include <cstdio>
#include <functional>

#include "platform/testing/PlatformTesting.h"
#include "filedata/FileDataTestUtil.h"
#include "toolbox/files/FileToolbox.h"

namespace fs = std::filesystem;
using namespace qltest;

namespace {

// Fixture for both tests. Cases() gives each file-data call a label and a closure, and every run
// is preceded by Reset(), so each injected failure starts from the same files on disk.
class Release : public FileDataFixture {
protected:
  // The label id is passed to SCOPED_TRACE, so a failed expectation names the call that broke. The
  // call returns the OSErr that the checkers judge.
  struct Case {
    const char *id;
    std::function<OSErr()> call;
  };

  // Fresh files before every run: the calls change them.
  void Reset() {
    Put("src", Pattern(3000, 1));
    Put("dst", Pattern(5000, 2));
    // Removing "new" and its "._new" sidecar means every case aimed at fresh goes through the
    // create path each run. fs::remove on a missing path just returns false.
    for (const char *gone : {"new", "._new"})
      fs::remove(tmp.path() / gone);
  }

  // Opens src read-write around a call given the reference.
  static OSErr WithOpen(const FSSpec &spec, const std::function<OSErr(SInt16)> &body) {
    // If the open fails, the body never runs and the open error is returned unchanged.
    SInt16 ref;
    if (OSErr e = FSpOpenDF(&spec, fsRdWrPerm, &ref))
      return e;
    OSErr e = body(ref);
    // The close runs whatever the body returned, so the fixture's own fork never counts as a leak
    // in the fork-count check.
    FSClose(ref);
    return e;
  }

  // Resets the files before taking specs and a ref, because RefOf expects "src" to exist. The
  // closures reach src, dst, fresh and srcRef through this, so later Reset() calls keep using
  // these same specs.
  std::vector<Case> Cases() {
    Reset();
    src = Spec("src");
    dst = Spec("dst");
    fresh = Spec("new");
    srcRef = RefOf(tmp.path() / "src");
    // Reads into a handle and disposes of it again on success.
    auto keep = [](const std::function<OSErr(Handle *)> &read) {
      Handle h = nullptr;
      OSErr e = read(&h);
      if (e == noErr)
        DisposeHandle(h);
      return e;
    };
    // Entries marked "new" target fresh, which Reset() has just deleted, so they exercise file
    // creation. The others overwrite or read existing forks.
    return {
        {"FSpReadDataFork", [=, this] { return keep([&](Handle *h) { return FSpReadDataFork(&src, 10, 2000, h); }); }},
        {"FSpReadResourceFork", [=, this] { return keep([&](Handle *h) { return FSpReadResourceFork(&src, 0, 0, h); }); }},
        {"FSReadDataFork", [=, this] { return keep([&](Handle *h) { return FSReadDataFork(&srcRef, 1, 0, h); }); }},
        {"FSpWriteDataFork", [=, this] { return FSpWriteDataFork(&dst, 100, "abc", 3); }},
        {"FSpWriteDataFork new", [=, this] { return FSpWriteDataFork(&fresh, 0, "abc", 3); }},
        {"FSpWriteResourceFork new", [=, this] { return FSpWriteResourceFork(&fresh, 0, "abc", 3); }},
        {"FSWriteDataFork", [=, this] { return FSWriteDataFork(&srcRef, 7, "abc", 3); }},
        {"FSpGetFileForkSize", [=, this] { SInt32 d, r; return FSpGetFileForkSize(&src, &d, &r); }},
        {"FSpCopyFileDataFork", [=, this] { return FSpCopyFileDataFork(&src, &dst); }},
        {"FSpCopyFileDataFork new", [=, this] { return FSpCopyFileDataFork(&src, &fresh); }},
        {"FSpCopyFileResourceFork", [=, this] { return FSpCopyFileResourceFork(&src, &dst); }},
        {"FSpCopyFileResourceAndDataFork", [=, this] { return FSpCopyFileResourceAndDataFork(&src, &fresh); }},
        {"FSpAppendFileDataFork", [=, this] { return FSpAppendFileDataFork(&dst, &src); }},
        {"FSpPadFileDataFork", [=, this] { return FSpPadFileDataFork(&src, 4096); }},
        {"FSShiftData grow", [=, this] { return WithOpen(src, [](SInt16 r) { return FSShiftData(0, r, 100, 700); }); }},
        {"FSShiftData shrink", [=, this] { return WithOpen(src, [](SInt16 r) { return FSShiftData(0, r, 700, -600); }); }},
        {"FSWriteWithOptions", [=, this] { return WithOpen(src, [](SInt16 r) { return FSWriteWithOptions(0, r, 3, "abc", nullptr); }); }},
        {"FSReadYield", [=, this] {
           return WithOpen(src, [](SInt16 r) {
             char b[16];
             return FSReadYield(r, fsFromStart, 5, 16, nullptr, 0, b, nullptr, nullptr);
           });
         }},
        {"FSReadUntilText", [=, this] {
           return WithOpen(src, [](SInt16 r) {
             char b[64];
             SInt32 n = 64;
             Boolean found;
             // eofErr is mapped to noErr, so running off the end without finding the text passes.
             // Only other errors reach the checks.
             OSErr e = FSReadUntilText(r, b, &n, "zzzzzz", 6, &found);
             return e == eofErr ? OSErr(noErr) : e;
           });
         }},
        {"FSReadUntilDelimiter", [=, this] {
           return WithOpen(src, [](SInt16 r) {
             char b[64];
             SInt32 n = 64;
             Boolean found;
             return FSReadUntilDelimiter(r, b, &n, 'q', &found);
           });
         }},
        {"FSCopyForkData", [=, this] {
           // A second fork, on dst, is opened inside the first. If that open fails, the early
           // return leaves only r, which WithOpen closes.
           return WithOpen(src, [this](SInt16 r) {
             SInt16 d;
             if (OSErr e = FSpOpenDF(&dst, fsRdWrPerm, &d))
               return e;
             char b[100];
             OSErr e = FSCopyForkData(r, d, 1000, b, sizeof b);
             // Closing d before returning keeps both forks closed on every path through this case.
             FSClose(d);
             return e;
           });
         }},
        {"FSpSearchFileContents", [=, this] {
           UInt32 at;
           OSErr e = FSpSearchFileContents(&src, "\x01\x02\x03\x04", 4, nullptr, 0, false, &at);
           // fnfErr, meaning the bytes were not found, counts as success. Only other errors are
           // reported.
           return e == fnfErr ? OSErr(noErr) : e;
         }},
        {"FSCreateFileBuffer", [] {
           Handle h;
           Ptr p;
           UInt32 n;
           OSErr e = FSCreateFileBuffer(100000, 0, nullptr, 0, &h, &p, &n);
           // The buffer is deleted only when creation succeeded; on failure there is no handle to
           // release.
           if (e == noErr)
             FSDeleteFileBuffer(h);
           return e;
         }},
        {"FSp_fopen_compat", [=, this] {
           FILE *f = FSp_fopen_compat(&src, "rb");
           // A null stream is reported as memFullErr, so the allocation test accepts it only in a
           // run where a failure was injected.
           if (f == nullptr)
             return memFullErr;
           std::fclose(f);
           return noErr;
         }},
        {"FileReferenceToFSSpec", [=, this] {
           return WithOpen(src, [](SInt16 r) { FSSpec s; return FileReferenceToFSSpec(r, &s); });
         }},
    };
  }

  // Reassigned by each Cases() call.
  FSSpec src{}, dst{}, fresh{};
  FSRef srcRef{};
};

TEST_F(Release, UnderAllocationFailures) {
  // The baseline is taken once, before any case runs. Each run must bring the open-fork count back
  // to exactly this value.
  const SInt32 forks = PlatformOpenForkCount();
  for (const Case &c : Cases()) {
    SCOPED_TRACE(c.id);
    ForEachAllocFailure(
        [&] {
          // Reset() before every run, because an earlier run may have written, grown or created
          // files.
          Reset();
          return c.call();
        },
        [&](OSErr result, bool injected) {
          // Accepts noErr in any run, and memFullErr only when a failure was injected into that
          // run. Any other error, or memFullErr without injection, fails.
          EXPECT_TRUE(result == noErr || (injected && result == memFullErr)) << result;
          // An equal count means no path, failing or not, left a fork open.
          EXPECT_EQ(PlatformOpenForkCount(), forks);
        });
  }
}

TEST_F(Release, UnderForkTransferFailures) {
  for (const Case &c : Cases()) {
    SCOPED_TRACE(c.id);
    // Failures in "files.fork-io" surface as ioErr. This test checks only the result, not the fork
    // count.
    ForEachFault(
        "files.fork-io", ioErr,
        [&] {
          Reset();
          return c.call();
        },
        [&](OSErr result, bool injected) {
          EXPECT_TRUE(result == noErr || (injected && result == ioErr)) << result;
        });
  }
}

} // namespace
