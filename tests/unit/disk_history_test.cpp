// The history file: the records written and the reader's position rules.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "harness.h"
#include "history/disk_history.h"

namespace vornalis {
namespace {

using fake::CallKind;
using unit::Fixed;
using unit::Harness;
using unit::Record;

// Every field but the root starts at zero. That is enough for the reader tests, since a record is
// matched by its position and the drive letter, not by sizes.
DriveRecord Drive(std::string_view root) {
  DriveRecord d{};
  d.RootPathName.assign(root);
  return d;
}

// The product of sectors, bytes and clusters is kept modulo 2^32. A cluster is 8 * 512 = 4096
// bytes, so 5 GiB free is 5368709120, which less 4294967296 leaves 1073741824; 6 GiB in all leaves
// 2147483648 in the same way.
TEST(DiskHistory, RecordIsNineLittleEndianBytesAndSizesWrap) {
  DriveRecord d = Drive("C:\\");
  d.SectorsPerCluster = 8;
  d.BytesPerSector = 512;
  d.NumberOfFreeClusters = 5 * 262144;   // 5 GiB free
  d.TotalNumberOfClusters = 6 * 262144;  // 6 GiB in all
  const DiskHistoryRecord r = MakeDiskHistoryRecord(d);
  EXPECT_EQ(r.FreeBytes, 1073741824u);
  EXPECT_EQ(r.TotalBytes, 2147483648u);
  std::uint8_t b[9];
  EncodeDiskHistoryRecord(r, b);
  // Free bytes come first, then total bytes, each with the low byte first, then the letter:
  // 1073741824 is 0x40000000 and so ends in 0x40, 2147483648 is 0x80000000 and ends in 0x80.
  const std::uint8_t expected[9] = {0, 0, 0, 0x40, 0, 0, 0, 0x80, 'C'};
  EXPECT_EQ(std::memcmp(b, expected, 9), 0);
  // An empty root has no first character to take, so its letter is zero; the reader test below
  // relies on that to match a record with a zero letter.
  EXPECT_EQ(DriveLetterOf(Drive("")), '\0');
}

// Reads one record per drive from the given file and tells which drives got one.
std::vector<std::optional<std::uint32_t>> ReadFor(const std::optional<std::string>& file,
                                                  std::vector<std::string> roots) {
  fake::FakePlatform platform;
  // With no value the file is never created, which is a different case from an empty one: the
  // history is then not present and no read is issued at all.
  if (file) platform.SetFile("savedrv.qdx", *file);
  DiskHistoryReader reader = OpenDiskHistory(platform);
  EXPECT_EQ(reader.HistoryPresent, file.has_value());
  std::vector<std::optional<std::uint32_t>> got;
  for (const std::string& root : roots) {
    // Left uninitialised on purpose of the order below: r.FreeBytes is looked at only after the
    // call has returned true.
    DiskHistoryRecord r;
    got.push_back(ReadDiskHistoryRecord(reader, Drive(root), &r) ? std::optional(r.FreeBytes)
                                                                 : std::nullopt);
  }
  // Must come before the handle count, which expects the history's handle to be gone.
  CloseDiskHistory(reader);
  EXPECT_EQ(platform.OpenHandleCount(), 0u);
  // One read per drive while the file is there, never a seek: records go by position.
  EXPECT_EQ(platform.CallCount(CallKind::Read), file ? roots.size() : 0u);
  EXPECT_EQ(platform.CallCount(CallKind::Seek), 0u);
  return got;
}

// Each call uses up one record, whether or not its letter fits. In the mismatch case X: uses up
// the C record and gets nothing, D: then meets the second record and gets 2, and C: meets the
// third and gets 3. In the 13-byte case the 4 bytes left after the first record are too few for
// D:, and E: finds nothing either.
TEST(DiskHistory, ReaderTakesRecordsByPositionAndLetter) {
  using R = std::vector<std::optional<std::uint32_t>>;
  // The first number is the free bytes, the value ReadFor returns, so an expected 1, 2 or 3 tells
  // which record was matched.
  const std::string c1 = Record(1, 10, 'C'), d2 = Record(2, 20, 'D'), c3 = Record(3, 30, 'C');
  struct Case {
    const char* name;
    std::optional<std::string> file;
    std::vector<std::string> roots;
    R expected;
  } cases[] = {
      {"no file", std::nullopt, {"C:\\", "D:\\"}, {std::nullopt, std::nullopt}},
      {"empty file", "", {"C:\\", "D:\\"}, {std::nullopt, std::nullopt}},
      {"13 bytes", c1 + d2.substr(0, 4), {"C:\\", "D:\\", "E:\\"}, {1, std::nullopt, std::nullopt}},
      {"longer than needed", c1 + d2 + c3, {"C:\\"}, {1}},
      {"reordered list", c1 + d2, {"D:\\", "C:\\"}, {std::nullopt, std::nullopt}},
      {"mismatch uses the record up", c1 + d2 + c3, {"X:\\", "D:\\", "C:\\"}, {std::nullopt, 2, 3}},
      {"case differs", c1, {"c:\\"}, {std::nullopt}},
      {"same drive twice", c1 + c3, {"C:\\", "C:\\"}, {1, 3}},
      {"one record short", c1 + d2, {"C:\\", "D:\\", "C:\\"}, {1, 2, std::nullopt}},
      {"empty root matches a zero letter", Record(7, 8, '\0'), {""}, {7}},
      {"all four bytes of a value", Record(0xFEDCBA98, 0x12345678, 'C'), {"C:\\"}, {0xFEDCBA98}},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadFor(c.file, c.roots), c.expected) << c.name;
}

// A drive whose read failed still uses up its position. After one failed read the second drive
// gets 2, not 1; if the seek that restores the position fails too, the second drive also goes
// without, yet the third still gets its own record, 3.
TEST(DiskHistory, FailedReadLeavesThatDriveUnmatchedOnly) {
  // The same letter three times: only the position tells the records apart.
  struct Case {
    const char* name;
    // The kind of call to fail, and which call of that kind, counted from 1.
    std::vector<std::pair<CallKind, std::uint32_t>> faults;
    std::vector<std::optional<std::uint32_t>> expected;
  } cases[] = {
      {"failed read", {{CallKind::Read, 1}}, {std::nullopt, 2, 3}},
      {"failed read, then the way back fails",
       {{CallKind::Read, 1}, {CallKind::Seek, 1}},
       {std::nullopt, std::nullopt, 3}},
      {"two failed reads",
       {{CallKind::Read, 1}, {CallKind::Read, 2}},
       {std::nullopt, std::nullopt, 3}},
  };
  for (const Case& c : cases) {
    fake::FakePlatform platform;
    platform.SetFile("savedrv.qdx", Record(1, 10, 'C') + Record(2, 20, 'C') + Record(3, 30, 'C'));
    DiskHistoryReader reader = OpenDiskHistory(platform);
    // Set only once the history is open, so no fault can hit the opening itself.
    for (const auto& [kind, nth] : c.faults) platform.FailNth(kind, nth);
    std::vector<std::optional<std::uint32_t>> got;
    for (int i = 0; i < 3; ++i) {
      DiskHistoryRecord r;
      got.push_back(ReadDiskHistoryRecord(reader, Drive("C:\\"), &r) ? std::optional(r.FreeBytes)
                                                                     : std::nullopt);
    }
    CloseDiskHistory(reader);
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// The list names D: twice and it gets two records, because the reader goes by position and not by
// a unique letter. With clusters of 4096 bytes, Fixed(3, 4) gives 12288 free of 16384.
TEST(DiskHistory, WrittenWithOneWriteInDriveOrder) {
  Harness h;
  h.platform.AddDrive("C:\\", Fixed(1, 2));
  h.platform.AddDrive("D:\\", Fixed(3, 4));
  // The 100 old bytes are longer than the three new records, 27 bytes, so any left over would show
  // in the comparison.
  h.platform.SetFile("savedrv.qdx", std::string(100, 'x'));  // emptied, not overwritten in place
  h.Drives("D:\\,C:\\,D:\\").Mode("0");
  h.Run();
  EXPECT_EQ(h.History(), Record(3 * 4096, 4 * 4096, 'D') + Record(4096, 2 * 4096, 'C') +
                             Record(3 * 4096, 4 * 4096, 'D'));
  std::uint64_t historyWrites = 0;
  for (const fake::CallRecord& c : h.platform.Calls()) {
    // The comparison adds 1 for a write to the history and 0 for any other call.
    historyWrites += c.Kind == CallKind::Write && c.Detail == "savedrv.qdx";
  }
  EXPECT_EQ(historyWrites, 1u);
}

TEST(DiskHistory, CreationFailurePrintsItsLineAndTheRunGoesOn) {
  Harness h;
  h.platform.AddDrive("C:\\", Fixed(1, 2));
  // A directory of the same name stands where the file should be created, which makes the creation
  // fail.
  h.platform.MakeDirectory("savedrv.qdx");
  h.Drives("C:\\").Mode("1");
  // The same value as in a run that writes its history: the failure shows in the console line, not
  // in the result of Run.
  EXPECT_EQ(h.Run(), 21u);
  EXPECT_EQ(h.platform.ConsoleText(),
            unit::Banner() + unit::ConsoleLines({"Error : can`t create disk data file", "Done"}));
  EXPECT_NE(h.Result().find("n/a"), std::string::npos);  // the history could not be read either
}

// Windows refuses CREATE_ALWAYS with plain flags on a hidden or system file
// (the fake does the same), so a history the user hid must still be opened
// and emptied; a read-only one still cannot be.
TEST(DiskHistory, AHiddenOrSystemFileIsUpdatedLikeAnyOther) {
  struct Case {
    const char* Name;
    bool Hidden = false, System = false, ReadOnly = false;
    // True unless a case says otherwise; only the read-only one does.
    bool Updated = true;
  } cases[] = {{.Name = "plain"},
               {.Name = "hidden", .Hidden = true},
               {.Name = "system", .System = true},
               {.Name = "hidden and system", .Hidden = true, .System = true},
               {.Name = "read-only", .ReadOnly = true, .Updated = false}};
  // Three records, 27 bytes, against the single one a run over C: writes: an update that did not
  // empty the file would leave the D and E records behind it.
  const std::string before = Record(1, 10, 'C') + Record(2, 20, 'D') + Record(3, 30, 'E');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Harness h;
    h.platform.AddDrive("C:\\", Fixed(1, 2));
    h.platform.SetFile("savedrv.qdx", before);
    h.platform.SetHidden("savedrv.qdx", c.Hidden);
    h.platform.SetSystem("savedrv.qdx", c.System);
    h.platform.SetReadOnly("savedrv.qdx", c.ReadOnly);
    h.Drives("C:\\").Mode("0");
    EXPECT_EQ(h.Run(), 21u);
    EXPECT_EQ(h.History(), c.Updated ? Record(4096, 2 * 4096, 'C') : before);
    EXPECT_EQ(h.platform.ConsoleText(),
              unit::Banner() + (c.Updated ? unit::ConsoleLines({"Done"})
                                          : unit::ConsoleLines(
                                                {"Error : can`t create disk data file", "Done"})));
    EXPECT_EQ(h.platform.OpenHandleCount(), 0u);
  }
}

// The reader opens the history for reading and writing, as the writer does:
// a history that cannot be opened so is no history, even where it could be
// read.
TEST(DiskHistory, TheReaderNeedsWriteAccessToo) {
  const struct {
    const char* name;
    bool readOnly;
    // What another opener of the file asked for and what it lets others do. A holder that shares
    // only reading shuts out the reader's write access. A holder that writes but shares both does
    // not, provided the reader's own open shares writing as well.
    std::uint32_t holdAccess, holdShare;  // holdAccess 0: not held
    bool present;
  } cases[] = {
      {"plain", false, 0, 0, true},
      {"read-only", true, 0, 0, false},
      {"held by a reader that shares only reading", false, kGenericRead, kFileShareRead, false},
      {"held by a writer that shares both", false, kGenericWrite, kFileShareRead | kFileShareWrite,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::FakePlatform platform;
    platform.SetFile("savedrv.qdx", Record(1, 10, 'C'));
    platform.SetReadOnly("savedrv.qdx", c.readOnly);
    if (c.holdAccess != 0) {
      // Stops the test if the hold fails, as the file would then be free and the case would check
      // nothing about sharing.
      ASSERT_GE(platform.HoldFile("savedrv.qdx", c.holdAccess, c.holdShare), 0);
    }
    DiskHistoryReader reader = OpenDiskHistory(platform);
    EXPECT_EQ(reader.HistoryPresent, c.present);
    DiskHistoryRecord r{};
    // Reading and closing are valid on a reader without a history too: the read returns false and
    // the close leaves no handle.
    EXPECT_EQ(ReadDiskHistoryRecord(reader, Drive("C:\\"), &r), c.present);
    CloseDiskHistory(reader);
    EXPECT_EQ(platform.OpenHandleCount(), 0u);
  }
}

// A history that opens but cannot be emptied is not written at all: the new
// records would stand before old ones, which the next run would read as the
// records of drives added since.
TEST(DiskHistory, AFileThatCannotBeEmptiedKeepsItsOldRecordsAndCountsAsNotCreated) {
  Harness h;
  h.platform.AddDrive("C:\\", Fixed(1, 2));
  const std::string before = Record(1, 10, 'C') + Record(2, 20, 'D') + Record(3, 30, 'E');
  h.platform.SetFile("savedrv.qdx", before);
  h.Drives("C:\\").Mode("0");
  h.platform.FailNth(CallKind::Truncate, 1);
  EXPECT_EQ(h.Run(), 21u);
  // Shows that the run did reach the truncation and that the failure came from there.
  EXPECT_EQ(h.platform.InjectedFailureCount(), 1u);
  EXPECT_EQ(h.History(), before);
  EXPECT_EQ(h.platform.ConsoleText(),
            unit::Banner() + unit::ConsoleLines({"Error : can`t create disk data file", "Done"}));
  // The console lines expected above do not count as Write calls, so zero here speaks of files
  // alone.
  EXPECT_EQ(h.platform.CallCount(CallKind::Write), 0u);
  EXPECT_EQ(h.platform.OpenHandleCount(), 0u);
}

// Creation succeeds and the write does not: the history stays empty, no error line is printed and
// Run returns its usual 21. A reader that opens such an empty file matches no drive, as the "empty
// file" case above shows.
TEST(DiskHistory, FailedWriteIsNotLookedAt) {
  Harness h;
  h.platform.AddDrive("C:\\", Fixed(1, 2));
  h.Drives("C:\\").Mode("0");
  h.platform.FailNth(CallKind::Write, 1);
  EXPECT_EQ(h.Run(), 21u);
  EXPECT_EQ(h.History(), "");
  EXPECT_EQ(h.platform.ConsoleText(), unit::Banner() + unit::ConsoleLines({"Done"}));
  EXPECT_EQ(h.platform.OpenHandleCount(), 0u);
}

}  // namespace
}  // namespace vornalis
