// The parameter readers on arbitrary text: ReadNumber against the plain
// reading in reference.h, and the drive list split against its rules.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/drive_table.h"
#include "plugin/parameters.h"
#include "tests/fuzz/reference.h"

namespace {

using vornalis::DriveList;
using vornalis::kDriveListCapacity;
using vornalis::fuzz::ForEachPiece;
using vornalis::fuzz::ReferenceEntry;
using vornalis::fuzz::ReferenceNumber;

[[noreturn]] void Fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "fuzz_numbers: %s; text of %zu bytes:", what, text.size());
  for (unsigned char c : text) std::fprintf(stderr, " %02X", c);
  std::fprintf(stderr, "\n");
  std::abort();
}

void CheckNumber(std::string_view text) {
  const std::int32_t got = vornalis::ReadNumber(text);
  const std::int32_t want = ReferenceNumber(text);
  if (got != want) {
    std::fprintf(stderr, "ReadNumber gave %d, the reading rules give %d\n", got, want);
    Fail("ReadNumber differs", text);
  }
}

void CheckSplit(std::string_view text) {
  static DriveList list;  // 10 KiB; one for every input
  const bool fits = vornalis::SplitDriveList(text, list);

  std::size_t pieces = 0;
  bool everyPieceFits = true;
  ForEachPiece(text, [&](std::string_view piece, bool last) {
    if (pieces < kDriveListCapacity) {
      // The reference entry is the piece cut to 255 characters, so this also
      // holds every entry to 255.
      const ReferenceEntry want(piece, last);
      if (pieces >= list.Count || list.Entries[pieces].view() != want.view()) {
        Fail("an entry differs from its piece", text);
      }
    }
    // A piece of 255 characters has no room left for the backslash.
    if (piece.size() > 254) everyPieceFits = false;
    ++pieces;
  });
  if (fits != (pieces <= kDriveListCapacity)) Fail("wrong answer about the list size", text);
  if (list.Count != (pieces < kDriveListCapacity ? pieces : kDriveListCapacity)) {
    Fail("wrong entry count", text);
  }

  // Whole pieces: the entries, less the backslashes the split added, joined by
  // commas, give the text back.
  if (!fits || !everyPieceFits) return;
  std::size_t at = 0;
  for (std::uint32_t i = 0; i < list.Count; ++i) {
    std::string_view entry = list.Entries[i].view();
    const bool last = i + 1 == list.Count;
    if (text.substr(at, entry.size()) != entry) {
      // Only the added backslash may be missing from the text.
      if (last || entry.empty() || entry.back() != '\\')
        Fail("pieces do not rebuild the text", text);
      entry.remove_suffix(1);
      if (text.substr(at, entry.size()) != entry) Fail("pieces do not rebuild the text", text);
    }
    at += entry.size();
    if (!last) {
      if (at >= text.size() || text[at] != ',') Fail("pieces do not rebuild the text", text);
      ++at;
    }
  }
  if (at != text.size()) Fail("pieces do not rebuild the text", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckNumber(text);
  // The plug-in reads its texts from counted strings of at most 255.
  if (size > 255) CheckNumber(text.substr(0, 255));
  CheckSplit(text);
  return 0;
}
