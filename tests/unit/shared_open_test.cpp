// Another program holding the result file or the history for a moment: each
// open the plug-in makes waits a sharing violation out, for at most a quarter
// of a second, and fails at once for any other cause.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "harness.h"

namespace vornalis {
namespace {

using fake::CallKind;
using fake::FakePlatform;
using unit::Banner;
using unit::ConsoleLines;
using unit::Fixed;
using unit::Harness;
using unit::kResultPath;
using unit::Record;

constexpr const char* kHistory = "savedrv.qdx";
const std::string kHead = "HEAD\r\n";
const std::string kHistoryBefore = Record(4096 * 90, 4096 * 200, 'C');

// One drive, an earlier report and a history record for the drive.
void Prepare(Harness& h, const char* mode, bool history = true) {
  h.platform.AddDrive("C:\\", Fixed(100, 200));
  h.platform.SetFile(kResultPath, kHead);
  if (history) h.platform.SetFile(kHistory, kHistoryBefore);
  h.Drives("C:\\").Mode(mode, "1");
}

struct Output {
  std::string console, result, history;
  std::uint64_t opens;  // of the held file
  std::uint64_t waits, waited;
};

std::uint64_t OpensOf(const FakePlatform& platform, const std::string& path) {
  std::uint64_t n = 0;
  for (const fake::CallRecord& c : platform.Calls())
    n += c.Kind == CallKind::OpenFile && c.Detail == path;
  return n;
}

// Which open a hold keeps out: its access and sharing, and the report mode
// that makes the plug-in meet it.
struct Hold {
  const char* name;
  const char* path;
  std::uint32_t access, share;
  const char* mode;
};

// The plug-in's opens: the caption's write handle shares reading and writing,
// the text's shares reading only, the history's opens share both.
const Hold kHolds[] = {
    {"the caption's open", kResultPath, kGenericRead, 0, "3"},
    {"the text's open", kResultPath, kGenericWrite, kFileShareRead | kFileShareWrite, "3"},
    {"the history reader's open", kHistory, kGenericRead, 0, "1"},
    {"the history's create", kHistory, kGenericRead, 0, "3"},
};

Output RunWith(const Hold& hold, std::uint32_t refusals) {
  Harness h;
  Prepare(h, hold.mode);
  if (refusals != 0) {
    EXPECT_GE(h.platform.HoldFile(hold.path, hold.access, hold.share, refusals), 0);
  }
  EXPECT_EQ(h.Run(), 21u);
  EXPECT_EQ(h.platform.OpenHandleCount(), 0u);
  return {h.platform.ConsoleText(),
          h.Result(),
          h.History(),
          OpensOf(h.platform, hold.path),
          h.platform.CallCount(CallKind::Wait),
          h.platform.WaitedMilliseconds()};
}

TEST(Sharing, AMomentaryHoldIsWaitedOutAndTheRunIsAsWithoutIt) {
  for (const Hold& hold : kHolds) {
    SCOPED_TRACE(hold.name);
    const Output free = RunWith(hold, 0);
    EXPECT_EQ(free.waits, 0u);
    for (std::uint32_t refusals : {1u, 5u}) {
      SCOPED_TRACE(testing::Message() << "let go after " << refusals << " refused opens");
      const Output held = RunWith(hold, refusals);
      EXPECT_EQ(held.console, free.console);
      EXPECT_EQ(held.result, free.result);
      EXPECT_EQ(held.history, free.history);
      EXPECT_EQ(held.opens, free.opens + refusals);
      EXPECT_EQ(held.waits, refusals);
    }
  }
}

// A hold that outlasts the waits: the run is what it was before the plug-in
// waited at all, after six attempts and a quarter of a second.
TEST(Sharing, AHoldThatLastsGivesUpAfterAQuarterOfASecondWithTheOutcomeOfAFailedOpen) {
  // The size section without a history, for the reader's case.
  Harness noHistory;
  Prepare(noHistory, "1", false);
  noHistory.Run();
  const std::string withoutHistory = noHistory.Result();

  const Output free = RunWith(kHolds[0], 0);
  const std::string createFailed = "Error : can`t create disk data file";
  const struct {
    const Hold& hold;
    std::string console, result, history;
    std::uint64_t opens;      // of the held file
    std::uint64_t heldSteps;  // opens that gave up, after six attempts each
  } cases[] = {
      {kHolds[0], Banner() + ConsoleLines({"Error open result file. Aborted", "Done"}), kHead,
       free.history, 6, 1},
      {kHolds[1], Banner() + ConsoleLines({"Done"}), kHead + "Disk information\r\n", free.history,
       1 + 6, 1},
      // The hold keeps the history's create out as well.
      {kHolds[2], Banner() + ConsoleLines({createFailed, "Done"}), withoutHistory, kHistoryBefore,
       6 + 6, 2},
      {kHolds[3], Banner() + ConsoleLines({createFailed, "Done"}), free.result, kHistoryBefore, 6,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hold.name);
    const Output held = RunWith(c.hold, FakePlatform::kHoldsOn);
    EXPECT_EQ(held.console, c.console);
    EXPECT_EQ(held.result, c.result);
    EXPECT_EQ(held.history, c.history);
    EXPECT_EQ(held.opens, c.opens);
    EXPECT_EQ(held.waits, c.heldSteps * 5);
    EXPECT_EQ(held.waited, c.heldSteps * 250);
  }
}

// No open is made twice for a cause that waiting cannot mend.
TEST(Sharing, EveryOtherFailureIsAnsweredAtOnce) {
  const struct {
    const char* name;
    const char* mode;
    void (*arrange)(FakePlatform&);
    const char* path;
    std::uint64_t opens;  // one for each open the run makes of it
  } cases[] = {
      {"no result file", "2", [](FakePlatform& s) { s.RemoveFile(kResultPath); }, kResultPath, 2},
      {"a read-only result file", "3", [](FakePlatform& s) { s.SetReadOnly(kResultPath, true); },
       kResultPath, 1},
      {"no history file", "1", [](FakePlatform& s) { s.RemoveFile(kHistory); }, kHistory, 2},
      {"a directory for the history", "1",
       [](FakePlatform& s) {
         s.RemoveFile(kHistory);
         s.MakeDirectory(kHistory);
       },
       kHistory, 2},
      {"a caption open that fails for another cause", "3",
       [](FakePlatform& s) { s.FailNth(CallKind::OpenFile, 1); }, kResultPath, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    Prepare(h, c.mode);
    c.arrange(h.platform);
    EXPECT_EQ(h.Run(), 21u);
    EXPECT_EQ(OpensOf(h.platform, c.path), c.opens);
    EXPECT_EQ(h.platform.CallCount(CallKind::Wait), 0u);
  }
}

}  // namespace
}  // namespace vornalis
