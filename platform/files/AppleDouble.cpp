// The AppleDouble (version 2) format: parsing a sidecar's bytes into its
// entries or into the metadata a catalog node reports, and writing a
// sidecar's bytes. Every offset and length is checked against the bytes
// there are; a damaged sidecar reads as absent.
#include "platform/files/AppleDouble.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace ql::platform::files {

namespace {

// An entry's id and a view into the caller's buffer, valid only while that buffer lives.
struct EntryView {
  UInt32 id;
  std::string_view data;
};

// Copies the record out with memcpy, so the bytes need no alignment. The caller must first check
// that sizeof(Record) bytes exist at that offset.
template <class Record> Record RecordAt(std::string_view data, size_t at) {
  Record r;
  std::memcpy(&r, data.data() + at, sizeof r);
  return r;
}

// The entries of a well-formed sidecar, in table order; nullopt for a
// damaged one.
std::optional<std::vector<EntryView>> Entries(std::string_view data) {
  constexpr size_t kHeaderSize = sizeof(AppleDoubleHeader), kEntrySize = sizeof(AppleDoubleEntry);
  if (data.size() < kHeaderSize)
    return std::nullopt;
  const auto header = RecordAt<AppleDoubleHeader>(data, 0);
  if (header.magic != kAppleDoubleMagic || header.version != kAppleDoubleVersion)
    return std::nullopt;
  const size_t count = header.entryCount;
  // The header and the whole entry table must fit before any entry is read.
  if (kHeaderSize + count * kEntrySize > data.size())
    return std::nullopt;
  std::vector<EntryView> out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const auto e = RecordAt<AppleDoubleEntry>(data, kHeaderSize + i * kEntrySize);
    const UInt32 offset = e.offset, length = e.length;
    // The sum is done in 64 bits so that a large offset plus length, such as 0xFFFFFFF0 + 0x20,
    // cannot wrap around and pass the check.
    if (UInt64(offset) + length > data.size())
      return std::nullopt;
    out.push_back({e.id, data.substr(offset, length)});
  }
  return out;
}

void AppendRecord(std::string &out, const auto &record) {
  out.append(reinterpret_cast<const char *>(&record), sizeof record);
}

} // namespace

const std::string *Sidecar::Find(UInt32 id) const {
  for (const Entry &e : entries)
    if (e.id == id)
      return &e.data;
  return nullptr;
}

// Replaces the first entry with this id in place, keeping its position, or appends a new one.
void Sidecar::Set(UInt32 id, std::string data) {
  for (Entry &e : entries)
    if (e.id == id) {
      e.data = std::move(data);
      return;
    }
  entries.push_back({id, std::move(data)});
}

// True only if the Finder info is all zero bytes and the resource fork is empty. Any other entry,
// even an empty one, counts as non-default, and an empty sidecar counts as all default.
bool Sidecar::AllDefault() const {
  for (const Entry &e : entries) {
    if (e.id == kSidecarFinderInfo) {
      if (std::any_of(e.data.begin(), e.data.end(), [](char c) { return c != 0; }))
        return false;
    } else if (e.id == kSidecarResourceFork) {
      if (!e.data.empty())
        return false;
    } else {
      return false;
    }
  }
  return true;
}

// out is cleared first, so a damaged sidecar leaves it empty. Each entry's bytes are copied out of
// data.
bool ParseSidecar(std::string_view data, Sidecar &out) {
  out.entries.clear();
  auto entries = Entries(data);
  if (!entries)
    return false;
  for (const EntryView &e : *entries)
    out.entries.push_back({e.id, std::string(e.data)});
  return true;
}

// A damaged sidecar gives default Metadata. Unknown entries, and Finder info or dates shorter than
// their record, are skipped. For a repeated id, the later entry overwrites the earlier one.
Metadata SidecarMetadata(std::string_view data) {
  Metadata m;
  auto entries = Entries(data);
  if (!entries)
    return m;
  for (const EntryView &e : *entries) {
    if (e.id == kSidecarFinderInfo && e.data.size() >= m.finderInfo.size()) {
      std::memcpy(m.finderInfo.data(), e.data.data(), m.finderInfo.size());
      m.present = true;
    } else if (e.id == kSidecarDates && e.data.size() >= sizeof(AppleDoubleDates)) {
      const auto dates = RecordAt<AppleDoubleDates>(e.data, 0);
      m.createDate = dates.create;
      m.modDate = dates.modify;
      m.backupDate = dates.backup;
      m.accessDate = dates.access;
      m.hasDates = true;
      m.present = true;
    } else if (e.id == kSidecarResourceFork) {
      m.rsrcLength = UInt32(e.data.size());
      m.present = true;
    }
  }
  return m;
}

// Orders the entries as Finder info first, then the others in stored order, then the resource
// fork, so the fork's data ends the file.
OSErr EmitSidecar(const Sidecar &sc, std::string &out) {
  std::vector<const Sidecar::Entry *> order;
  for (const auto &e : sc.entries)
    if (e.id == kSidecarFinderInfo)
      order.push_back(&e);
  for (const auto &e : sc.entries)
    if (e.id != kSidecarFinderInfo && e.id != kSidecarResourceFork)
      order.push_back(&e);
  for (const auto &e : sc.entries)
    if (e.id == kSidecarResourceFork)
      order.push_back(&e);
  const size_t tableEnd = sizeof(AppleDoubleHeader) + order.size() * sizeof(AppleDoubleEntry);
  UInt64 total = tableEnd;
  for (const auto *e : order)
    total += e->data.size();
  // Offsets and lengths are 32-bit, so a larger total returns dskFulErr and leaves out untouched.
  if (total > 0xFFFFFFFFull)
    return dskFulErr;
  std::string bytes;
  bytes.reserve(size_t(total));
  AppleDoubleHeader header{};
  header.magic = kAppleDoubleMagic;
  header.version = kAppleDoubleVersion;
  header.entryCount = UInt16(order.size());
  AppendRecord(bytes, header);
  // Data begins right after the table. With two entries, the first data sits at
  // sizeof(AppleDoubleHeader) + 2 * sizeof(AppleDoubleEntry).
  UInt32 offset = UInt32(tableEnd);
  for (const auto *e : order) {
    AppleDoubleEntry entry;
    entry.id = e->id;
    entry.offset = offset;
    entry.length = UInt32(e->data.size());
    AppendRecord(bytes, entry);
    offset += UInt32(e->data.size());
  }
  for (const auto *e : order)
    bytes += e->data;
  // out is replaced only here, once every byte has been built.
  out = std::move(bytes);
  return noErr;
}

} // namespace ql::platform::files
