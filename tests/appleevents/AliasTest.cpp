// Alias Manager: record layout, resolution by path (also in another
// process), changed targets, relative search, missing targets, full-path
// minimal aliases and malformed records.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "appleevents/AETestUtil.h"
#include "platform/files/Files.h"
#include "platform/testing/PlatformTesting.h"

namespace {

namespace fs = std::filesystem;
using qltest::AETest;

// Fixture for Alias Manager tests: each test gets its own temporary folder, and the AETest base
// fails the test if any descriptor or handle outlives it. The helpers use EXPECT rather than
// ASSERT, so a failed lookup gives a zeroed result instead of ending the test.
class Aliases : public AETest {
protected:
  qltest::TempDir dir;
  FSRef RefOf(const fs::path &p) {
    FSRef ref{};
    EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8 *>(p.c_str()), &ref, nullptr), noErr) << p;
    return ref;
  }
  FSSpec SpecOf(const fs::path &p) {
    FSRef ref = RefOf(p);
    FSSpec spec{};
    EXPECT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr), noErr);
    return spec;
  }
  static std::string PathOf(const FSRef &ref) {
    UInt8 buf[4096];
    if (FSRefMakePath(&ref, buf, sizeof buf) != noErr)
      return "<none>";
    return reinterpret_cast<const char *>(buf);
  }
  // Copies the record's bytes exactly as the handle holds them, so tests can check the layout or
  // compare two states of one record.
  static std::string Record(AliasHandle a) {
    Handle h = reinterpret_cast<Handle>(a);
    return std::string(*h, size_t(GetHandleSize(h)));
  }
  // The alias's target path, or its error as text.
  static std::string Resolve(AliasHandle a, const FSRef *from = nullptr, Boolean *changed = nullptr) {
    FSRef ref;
    // 2 is neither true nor false, so a test can tell whether FSResolveAlias wrote the flag.
    Boolean c = 2;
    OSErr e = FSResolveAlias(from, a, &ref, &c);
    if (changed)
      *changed = c;
    // Giving the error as "error N" lets one string comparison check both success and the path
    // reached.
    return e ? "error " + std::to_string(e) : PathOf(ref);
  }
};

struct AliasGuard {
  AliasHandle a = nullptr;
  ~AliasGuard() { DisposeHandle(reinterpret_cast<Handle>(a)); }
};

TEST_F(Aliases, RecordHeaderIsBigEndianAndResolves) {
  fs::path p = dir.File("doc.txt", "x");
  FSSpec spec = SpecOf(p);
  AliasGuard g;
  ASSERT_EQ(NewAlias(nullptr, &spec, &g.a), noErr);
  const std::string rec = Record(g.a);
  // The fields checked below lie within the first 32 bytes.
  ASSERT_GE(rec.size(), 32u);
  EXPECT_EQ(GetAliasSize(g.a), rec.size());
  // Bytes 4 and 5 hold the record's total size, high byte first.
  EXPECT_EQ(UInt8(rec[4]), rec.size() >> 8);
  EXPECT_EQ(UInt8(rec[5]), rec.size() & 0xFF);
  // The user type fills the first four bytes; it is zero until SetAliasUserType writes it, as the
  // check of the same bytes below shows.
  EXPECT_EQ(rec.substr(0, 4), std::string(4, '\0'));
  EXPECT_EQ(rec.substr(6, 6), std::string("\0\1QLal", 6));
  SetAliasUserType(g.a, ql::FourCC("Qlmt"));
  EXPECT_EQ(GetAliasUserType(g.a), ql::FourCC("Qlmt"));
  EXPECT_EQ(Record(g.a).substr(0, 4), "Qlmt");
  Boolean changed = 2;
  EXPECT_EQ(Resolve(g.a, nullptr, &changed), p.string());
  EXPECT_FALSE(changed);

  FSSpec back;
  // The FSSpec form gives the parent folder's ID and the leaf name, not a path.
  ASSERT_EQ(ResolveAlias(nullptr, g.a, &back, &changed), noErr);
  EXPECT_EQ(SInt32(back.parID), SInt32(spec.parID));
  EXPECT_EQ(std::string((char *)back.name + 1, back.name[0]), "doc.txt");

  // The FSRef and minimal forms make records that resolve the same way.
  FSRef ref = RefOf(p);
  AliasGuard f, m;
  ASSERT_EQ(FSNewAlias(nullptr, &ref, &f.a), noErr);
  ASSERT_EQ(FSNewAliasMinimal(&ref, &m.a), noErr);
  EXPECT_EQ(Resolve(f.a), p.string());
  EXPECT_EQ(Resolve(m.a), p.string());
  // The minimal record must be no larger than the full one.
  EXPECT_LE(GetAliasSize(m.a), GetAliasSize(f.a));
}

// A record made here resolves in a child process (whose File Manager
// tables start from what the child sees), and the child's record here.
TEST_F(Aliases, ResolvesInAnotherProcess) {
  fs::path p = dir.File("shared/item.bin", "x");
  AliasGuard g;
  FSRef ref = RefOf(p);
  ASSERT_EQ(FSNewAlias(nullptr, &ref, &g.a), noErr);
  const std::string rec = Record(g.a);
  // The child writes its own record into this pipe; the parent reads it until EOF.
  int toParent[2];
  ASSERT_EQ(pipe(toParent), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child closes the unused read end before writing.
    close(toParent[0]);
    Handle h = NewHandle(Size(rec.size()));
    std::memcpy(*h, rec.data(), rec.size());
    FSRef found;
    int status = FSResolveAlias(nullptr, reinterpret_cast<AliasHandle>(h), &found, nullptr) == noErr &&
                         PathOf(found) == p.string()
                     ? 0
                     : 1;
    // And a record of our own for the parent.
    AliasHandle mine = nullptr;
    FSRef folder;
    FSPathMakeRef(reinterpret_cast<const UInt8 *>(p.parent_path().c_str()), &folder, nullptr);
    if (FSNewAlias(nullptr, &folder, &mine) == noErr) {
      std::string r(*reinterpret_cast<Handle>(mine), size_t(GetHandleSize(reinterpret_cast<Handle>(mine))));
      (void)!write(toParent[1], r.data(), r.size());
    }
    close(toParent[1]);
    // _exit ends the child without running exit handlers, so the forked copy of the test framework
    // does no cleanup; the exit status carries the result of resolving the parent's record.
    _exit(status);
  }
  // The parent must close its write end, or read would never see EOF while the parent itself still
  // held the pipe open.
  close(toParent[1]);
  std::string fromChild;
  char buf[512];
  ssize_t n;
  while ((n = read(toParent[0], buf, sizeof buf)) > 0)
    fromChild.append(buf, size_t(n));
  close(toParent[0]);
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child could not resolve the record";
  // Empty means the child could not make a record of the folder.
  ASSERT_FALSE(fromChild.empty());
  Handle h = NewHandle(Size(fromChild.size()));
  std::memcpy(*h, fromChild.data(), fromChild.size());
  AliasGuard child;
  // The guard takes ownership of h, so the handle check in TearDown stays balanced.
  child.a = reinterpret_cast<AliasHandle>(h);
  EXPECT_EQ(Resolve(child.a), p.parent_path().string());
}

TEST_F(Aliases, ReplacedTargetIsReportedChangedAndRecordUpdated) {
  fs::path p = dir.File("doc.txt", "v1");
  AliasGuard g;
  FSRef ref = RefOf(p);
  ASSERT_EQ(FSNewAlias(nullptr, &ref, &g.a), noErr);
  const std::string before = Record(g.a);
  // Save by replacement: a new file (new inode) under the same name.
  fs::path tmp = dir.File("doc.tmp", "v2");
  // Renaming a second file over the first keeps the path but replaces the item, which the alias
  // must notice.
  fs::rename(tmp, p);
  Boolean changed = 2;
  EXPECT_EQ(Resolve(g.a, nullptr, &changed), p.string());
  // The path still resolves, but to a different item, so changed is true and the record is
  // rewritten to describe the new item.
  EXPECT_TRUE(changed);
  EXPECT_NE(Record(g.a), before) << "the record follows the new item";
  // Resolving again matches the rewritten record, so changed is now false.
  EXPECT_EQ(Resolve(g.a, nullptr, &changed), p.string());
  EXPECT_FALSE(changed);

  // UpdateAlias reports whether the bytes change.
  FSSpec spec = SpecOf(p);
  // Updating to the target the record already holds changes no bytes, so changed stays false.
  ASSERT_EQ(UpdateAlias(nullptr, &spec, g.a, &changed), noErr);
  EXPECT_FALSE(changed);
  fs::path other = dir.File("other.txt");
  FSSpec otherSpec = SpecOf(other);
  ASSERT_EQ(UpdateAlias(nullptr, &otherSpec, g.a, &changed), noErr);
  EXPECT_TRUE(changed);
  EXPECT_EQ(Resolve(g.a), other.string());
}

TEST_F(Aliases, RelativeSearchFromAMovedFolder) {
  fs::path from = dir.File("proj/index.txt"), target = dir.File("proj/data/item.txt");
  AliasGuard g;
  FSRef fromRef = RefOf(from), targetRef = RefOf(target);
  ASSERT_EQ(FSNewAlias(&fromRef, &targetRef, &g.a), noErr);
  fs::rename(dir.path() / "proj", dir.path() / "moved");
  // rfind with position 0 checks that the result begins with "error ", whatever the code: the
  // absolute path no longer exists.
  EXPECT_EQ(Resolve(g.a).rfind("error ", 0), 0u) << "without a from file the old path is all there is";
  // The File Manager keeps a moved folder's cached listing under its old
  // path; start from fresh listings (the alias search itself uses paths).
  PlatformResetCatalogCache();
  FSRef movedFrom = RefOf(dir.path() / "moved/index.txt");
  ASSERT_EQ(PathOf(movedFrom), (dir.path() / "moved/index.txt").string());
  Boolean changed = 2;
  // Given the moved from file, the search finds the target by its position relative to that file
  // and reports the record as changed.
  EXPECT_EQ(Resolve(g.a, &movedFrom, &changed), (dir.path() / "moved/data/item.txt").string());
  EXPECT_TRUE(changed);
  EXPECT_EQ(Resolve(g.a), (dir.path() / "moved/data/item.txt").string()) << "the record was updated";
}

TEST_F(Aliases, MissingTargets) {
  fs::path p = dir.File("gone.txt");
  FSSpec spec = SpecOf(p);
  AliasGuard g;
  ASSERT_EQ(NewAlias(nullptr, &spec, &g.a), noErr);
  fs::remove(p);
  FSRef ref;
  // 0xAA in every byte shows whether a failed call wrote to the output.
  std::memset(&ref, 0xAA, sizeof ref);
  Boolean changed = 2;
  EXPECT_EQ(FSResolveAlias(nullptr, g.a, &ref, &changed), fnfErr);
  EXPECT_EQ(UInt8(ref.hidden[0]), 0xAA) << "not written on failure";
  // Still 2: the flag is not written on failure either.
  EXPECT_EQ(changed, 2);
  // The FSSpec form names the missing item so that it can be made again.
  FSSpec out{};
  EXPECT_EQ(ResolveAlias(nullptr, g.a, &out, &changed), fnfErr);
  EXPECT_EQ(SInt32(out.parID), SInt32(spec.parID));
  EXPECT_EQ(std::string((char *)out.name + 1, out.name[0]), "gone.txt");
  // New aliases need an existing target.
  AliasHandle none = nullptr;
  EXPECT_EQ(NewAlias(nullptr, &spec, &none), fnfErr);
  EXPECT_EQ(none, nullptr);
  SInt16 count = 1;
  FSSpec found[1];
  Boolean needs = 2;
  // With UI off and search on, no candidate is found, and count falls from 1 to 0.
  EXPECT_EQ(MatchAlias(nullptr, kARMNoUI | kARMSearch, g.a, &count, found, &needs, nullptr, nullptr), fnfErr);
  EXPECT_EQ(count, 0);
}

TEST_F(Aliases, MinimalFromFullPath) {
  fs::path p = dir.File("full/path.txt");
  struct Case {
    const char *id;
    std::string path;
    OSErr resolveErr;
    std::string leaf;
  };
  // The colon form of the folder, through the File Manager's own names.
  FSSpec folder = SpecOf(p.parent_path());
  FSSpec root;
  // A null name with the root directory ID gives the root's spec, whose name is the volume name
  // that starts a colon path.
  ASSERT_EQ(FSMakeFSSpec(folder.vRefNum, fsRtDirID, nullptr, &root), noErr);
  std::string colon = std::string((char *)root.name + 1, root.name[0]);
  // Each component of the absolute path is joined with ':' after the volume name.
  for (const auto &part : fs::relative(p, "/"))
    colon += ":" + part.string();
  const Case cases[] = {
      {"posix, existing", p.string(), noErr, "path.txt"},
      {"posix, missing item", (p.parent_path() / "new.txt").string(), fnfErr, "new.txt"},
      {"colon path, existing", colon, noErr, "path.txt"},
      {"colon path, missing item", colon.substr(0, colon.rfind(':')) + ":made.txt", fnfErr, "made.txt"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    AliasGuard g;
    // Making a minimal alias needs only an existing parent folder; a missing leaf is reported only
    // when the alias is resolved.
    ASSERT_EQ(NewAliasMinimalFromFullPath(SInt16(c.path.size()), c.path.data(), nullptr, nullptr, &g.a), noErr);
    FSSpec out{};
    Boolean changed;
    // On fnfErr the FSSpec is still filled with the parent and the leaf name, as the two checks
    // below require for every case.
    EXPECT_EQ(ResolveAlias(nullptr, g.a, &out, &changed), c.resolveErr);
    EXPECT_EQ(SInt32(out.parID), SInt32(SpecOf(p).parID));
    EXPECT_EQ(std::string((char *)out.name + 1, out.name[0]), c.leaf);
  }
  AliasHandle none = nullptr;
  const std::string noFolder = (dir.path() / "nowhere/x.txt").string();
  // A missing parent folder makes creation fail with dirNFErr, and an unknown volume name with
  // nsvErr; none is never written.
  EXPECT_EQ(NewAliasMinimalFromFullPath(SInt16(noFolder.size()), noFolder.data(), nullptr, nullptr, &none), dirNFErr);
  EXPECT_EQ(NewAliasMinimalFromFullPath(11, "NoSuchVol:x", nullptr, nullptr, &none), nsvErr);
  EXPECT_EQ(none, nullptr);
}

// Every truncation and every corrupted field length of a record is refused.
TEST_F(Aliases, MalformedRecordsAreRefused) {
  fs::path p = dir.File("x.txt");
  FSRef ref = RefOf(p);
  AliasGuard g;
  // The item serves as both from file and target, so the record has a relative part as well.
  ASSERT_EQ(FSNewAlias(&ref, &ref, &g.a), noErr);
  const std::string rec = Record(g.a);
  auto resolveBytes = [&](const std::string &bytes) -> OSErr {
    Handle h = NewHandle(Size(bytes.size()));
    if (!bytes.empty())
      std::memcpy(*h, bytes.data(), bytes.size());
    FSRef out;
    OSErr e = FSResolveAlias(nullptr, reinterpret_cast<AliasHandle>(h), &out, nullptr);
    DisposeHandle(h);
    return e;
  };
  EXPECT_EQ(resolveBytes(rec), noErr);
  for (size_t n = 0; n < rec.size(); ++n) {
    std::string cut = rec.substr(0, n);
    // Only the truncation is meant to be refused, not a size mismatch: from 6 bytes on, the
    // header's size field is rewritten to the prefix length n. Shorter prefixes lack a complete
    // size field.
    if (n >= 6) { // keep the header's size consistent with the cut
      cut[4] = char(n >> 8);
      cut[5] = char(n);
    }
    EXPECT_EQ(resolveBytes(cut), paramErr) << "prefix " << n;
  }
  // Each 2-byte length field (at 32 and after each string) made larger.
  size_t pos = 32;
  for (int field = 0; field < 4; ++field) {
    const size_t len = (UInt8(rec[pos]) << 8) | UInt8(rec[pos + 1]);
    // Each length is tried one byte too long and at the largest value; both must run past the
    // record and be refused.
    for (UInt16 v : {UInt16(len + 1), UInt16(0xFFFF)}) {
      std::string bad = rec;
      bad[pos] = char(v >> 8);
      bad[pos + 1] = char(v);
      EXPECT_EQ(resolveBytes(bad), paramErr) << "field " << field;
    }
    pos += 2 + len;
  }
  // A record claiming to be the data of an alias descriptor fails there too.
  AEDesc out;
  std::string bad = rec;
  // Byte 8 lies in the fixed header bytes checked in the first test, so the coercion must reject
  // the record.
  bad[8] = 'X';
  EXPECT_EQ(AECoercePtr(typeAlias, bad.data(), Size(bad.size()), typeFSRef, &out), errAECoercionFail);
  EXPECT_EQ(GetAliasSize(nullptr), 0);
}

TEST_F(Aliases, AllocationFailuresLeakNothing) {
  fs::path p = dir.File("a/b.txt");
  FSSpec spec = SpecOf(p);
  // The fixture's TearDown catches any handle left behind on an injected failure; the body frees
  // the alias on every path once it exists.
  qltest::ForEachAllocFailure(
      [&]() -> OSErr {
        AliasHandle a = nullptr;
        OSErr e = NewAlias(nullptr, &spec, &a);
        if (e)
          return e;
        FSSpec out;
        Boolean changed;
        e = ResolveAlias(nullptr, a, &out, &changed);
        DisposeHandle(reinterpret_cast<Handle>(a));
        return e;
      },
      [](OSErr r, bool injected) { EXPECT_EQ(r, injected ? memFullErr : noErr); });
}

} // namespace
