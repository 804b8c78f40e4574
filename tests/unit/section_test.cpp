// How a section reaches the result file: caption by the host, then our text,
// at the end or at an end-of-text mark, in one write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "report/section.h"
#include "report/table.h"

namespace vornalis {
namespace {

using fake::CallKind;
using unit::Banner;
using unit::ConsoleLines;
using unit::Fixed;
using unit::Harness;
using unit::kResultPath;
using unit::ScratchSection;

Harness& OneDrive(Harness& h, const char* mode) {
  h.platform.AddDrive("C:\\", Fixed(1, 2));
  h.Drives("C:\\").Mode(mode);
  return h;
}

TEST(Section, CaptionThenEmptyLineThenTableThenEmptyLine) {
  Harness h;
  h.platform.SetFile(kResultPath, "HEAD\r\n");
  OneDrive(h, "3").Run();
  const std::string r = h.Result();
  EXPECT_EQ(r.substr(0, 26), "HEAD\r\nDisk information\r\n\r\n");
  EXPECT_EQ(r.substr(r.size() - 5), "Y\r\n\r\n");  // the bottom line's corner, then the empty line

  // The caption goes through a write handle shared for reading and writing,
  // positioned at the end and closed before the text is appended; the text
  // goes in one write.
  std::vector<std::string> onResult;
  for (const fake::CallRecord& c : h.platform.Calls()) {
    if (c.Detail == kResultPath) onResult.push_back(fake::CallKindName(c.Kind));
  }
  EXPECT_EQ(onResult, (std::vector<std::string>{"OpenFile", "Seek", "Write", "Close", "OpenFile",
                                                "Seek", "Seek", "Read", "Write", "Close"}));
}

TEST(Section, MissingResultFileIsReportedForEachSectionAndNotCreated) {
  Harness h;
  h.platform.RemoveFile(kResultPath);
  EXPECT_EQ(OneDrive(h, "2").Run(), 21u);
  EXPECT_EQ(h.platform.ConsoleText(),
            Banner() + ConsoleLines({"Error open result file. Aborted",
                                     "Error open result file. Aborted", "Done"}));
  EXPECT_FALSE(h.platform.HasFile(kResultPath));
  EXPECT_EQ(h.History().size(), 9u);
  EXPECT_TRUE(h.Captions().empty());
}

TEST(Section, FileHeldWithWriteAccessKeepsTheCaptionAlone) {
  Harness h;
  ASSERT_GE(h.platform.HoldFile(kResultPath, kGenericWrite, kFileShareRead | kFileShareWrite), 0);
  EXPECT_EQ(OneDrive(h, "2").Run(), 21u);
  EXPECT_EQ(h.Result(), "Disk size statistics\r\nDisk information\r\n");
  EXPECT_EQ(h.platform.ConsoleText(), Banner() + ConsoleLines({"Done"}));
  EXPECT_EQ(h.platform.OpenHandleCount(), 0u);
}

TEST(Section, CaptionIsNeverWrittenAnywhereButAtTheEnd) {
  // A failed seek would leave the caption handle at the start of the file.
  Harness h;
  h.platform.SetFile(kResultPath, "EARLIER REPORT\r\n");
  OneDrive(h, "3");
  h.platform.FailNth(CallKind::Seek, 1);
  EXPECT_EQ(h.Run(), 21u);
  EXPECT_EQ(h.Result(), "EARLIER REPORT\r\n");
  EXPECT_EQ(h.platform.ConsoleText(),
            Banner() + ConsoleLines({"Error open result file. Aborted", "Done"}));
  EXPECT_TRUE(h.Captions().empty());
  EXPECT_EQ(h.platform.OpenHandleCount(), 0u);
}

TEST(Section, FileHeldWithoutSharingPrintsTheLine) {
  Harness h;
  ASSERT_GE(h.platform.HoldFile(kResultPath, kGenericRead, 0), 0);
  OneDrive(h, "1").Run();
  EXPECT_EQ(h.platform.ConsoleText(),
            Banner() + ConsoleLines({"Error open result file. Aborted", "Done"}));
  EXPECT_EQ(h.Result(), "");
}

TEST(Section, EndOfTextMarkInTheLast128BytesCutsTheFile) {
  // The host has written the caption when the file is searched: its 18 bytes
  // count towards the last 128.
  const std::string caption = "Disk information\r\n";
  struct Case {
    const char* name;
    std::string before;
    std::string kept;  // what stays in front of the section's empty line
    // clang-format off
  } cases[] = {
      {"mark near the end", "abc\x1A" "def", "abc"},
      {"first of two marks", std::string(50, 'a') + "\x1A" "b\x1A", std::string(50, 'a')},
      {"mark beyond the tail", "\x1A" + std::string(200, 'x'),
       "\x1A" + std::string(200, 'x') + "Disk information\r\n"},
      {"no mark", "text", "textDisk information\r\n"},
      {"mark exactly 128 bytes from the end", "\x1A" + std::string(127 - caption.size(), 'x'),
       ""},
      {"mark 129 bytes from the end", "\x1A" + std::string(128 - caption.size(), 'x'),
       "\x1A" + std::string(128 - caption.size(), 'x') + caption},
  };
  // clang-format on
  for (const Case& c : cases) {
    Harness h;
    h.platform.SetFile(kResultPath, c.before);
    OneDrive(h, "3").Run();
    const std::string r = h.Result();
    EXPECT_EQ(r.substr(0, c.kept.size() + 2), c.kept + "\r\n") << c.name;
    EXPECT_EQ(r.substr(c.kept.size() + 2, 1), "A") << c.name;  // the top line follows
  }
}

TEST(Section, EmptyFileWithoutItsCaptionTakesTheTextFromTheStart) {
  // The host's write of the caption fails (not looked at): the file is still
  // empty when it is positioned, and nothing is searched or cut.
  Harness h;
  OneDrive(h, "3");
  h.platform.FailNth(CallKind::Write, 1);
  EXPECT_EQ(h.Run(), 21u);
  const std::string r = h.Result();
  ASSERT_GE(r.size(), 2u + 81);
  EXPECT_EQ(r.substr(0, 2 + 81), "\r\n" + unit::kInfoTop + "\r\n");
  EXPECT_EQ(h.platform.CallCount(CallKind::Read), 0u);
  EXPECT_EQ(h.platform.CallCount(CallKind::Truncate), 1u);  // the history's, not the result file's
}

TEST(Section, TextLongerThanTheBufferStillArrivesWhole) {
  ScratchSection s;
  const std::string line(200, 'q');
  for (int i = 0; i < 100; ++i) WriteCenteredLine(s.file, line);
  CloseReportSection(s.file);
  EXPECT_EQ(s.platform.FileBytes("f").size(), 100u * 202 + 2);
}

}  // namespace
}  // namespace vornalis
