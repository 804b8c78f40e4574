// Whole report sections, byte for byte, drawn with the letter frame ('A' + k).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "history/disk_history.h"

namespace vornalis {
namespace {

using fake::FakeDrive;
using unit::Fixed;
using unit::Harness;
using unit::kInfoBottom;
using unit::kInfoRule;
using unit::kInfoTitle;
using unit::kInfoTop;
using unit::kSizeBottom;
using unit::kSizeRule;
using unit::kSizeTitle;
using unit::kSizeTop;
using unit::Record;

std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string out;
  for (std::string_view l : lines) out.append(l).append("\r\n");
  return out;
}

const std::string kSizeLegend = Lines({
    "  \x04  Legend:",
    "  Disk - Disk;                           Last Free - Last free size of disk",
    "  Free - Current free size of disk       Last Used - Last used by files size",
    "                                                     of disk",
    "  Used - Current used size of disk       Total - Total disk size",
    "  % - Percent correlation of free sizes",
});
const std::string kInfoLegend = Lines({
    "  \x04  Legend:",
    "  Drv - Disk;                            Label - Disk label",
    "  System - File system                   Number - Disk serial number",
    "  Sector - Bytes per sector              Clus. - Sectors per cluster",
    "  Free Clus - Number of free clusters.   Tot. Clus - Number of total clusters",
});

// 225 of 500 clusters of 4096 bytes free.
FakeDrive WorkedDrive() {
  FakeDrive d = Fixed(225, 500, "SYSTEM", 0x5C3A1F07);
  return d;
}

TEST(SizeStatisticsReport, WorkedRowMatchedAndUnmatched) {
  struct Case {
    const char* name;
    std::string history;
    std::string row;
  } cases[] = {
      {"matched", Record(1000000, 2000000, 'C'),
       "B  C:\\  L   976.563KL   900.000KL   976.563KL     1.074ML      1.953ML  -7.84%V"},
      {"no history", "",
       "B  C:\\  L        n/aL   900.000KL        n/aL     1.074ML      1.953ML     n/aV"},
      {"other drive's record", Record(1000000, 2000000, 'D'),
       "B  C:\\  L        n/aL   900.000KL        n/aL     1.074ML      1.953ML     n/aV"},
  };
  for (const Case& c : cases) {
    Harness h;
    if (!c.history.empty()) h.platform.SetFile("savedrv.qdx", c.history);
    h.platform.AddDrive("C:\\", WorkedDrive());
    h.Drives("C:\\").Mode("1", "1");
    h.Run();
    EXPECT_EQ(h.Result(), Lines({"Disk size statistics", "", kSizeTop, kSizeTitle, kSizeRule, c.row,
                                 kSizeBottom}) +
                              kSizeLegend + "\r\n")
        << c.name;
    EXPECT_EQ(h.History(), Record(921600, 2048000, 'C')) << c.name;
  }
}

TEST(SizeStatisticsReport, RowCells) {
  struct Case {
    const char* name;
    const char* root;
    FakeDrive drive;
    std::string history;
    std::string row;
  } cases[] = {
      {"sizes of 4 GiB and more wrap", "C:\\", Fixed(5 * 262144, 6 * 262144), "",
       "B  C:\\  L        n/aL  1024.000ML        n/aL  1024.000ML   2048.000ML     n/aV"},
      {"nothing used, nothing changed", "C:\\", Fixed(2, 2), Record(8192, 8192, 'C'),
       "B  C:\\  L     8.000KL     8.000KL         0bL         0bL      8.000KL  +0.00%V"},
      {"previous free 0", "C:\\", Fixed(2, 2), Record(0, 8192, 'C'),
       "B  C:\\  L         0bL     8.000KL     8.000KL         0bL      8.000KL+100.00%V"},
      {"previous sizes of 16 MiB and more", "C:\\", Fixed(2, 2),
       Record(0x40000000, 0xC0000000, 'C'),
       "B  C:\\  L  1024.000ML     8.000KL  2048.000ML         0bL      8.000KL-100.00%V"},
      {"damaged record: total below free", "C:\\", Fixed(2, 2), Record(8192, 0, 'C'),
       "B  C:\\  L     8.000KL     8.000KL  4095.992ML         0bL      8.000KL  +0.00%V"},
      {"long root path cut", "C:\\dir\\", Fixed(2, 2), "",
       "B  C:\\diL        n/aL     8.000KL        n/aL         0bL      8.000KL     n/aV"},
      {"short root path filled", "\\", Fixed(2, 2), "",
       "B  \\    L        n/aL     8.000KL        n/aL         0bL      8.000KL     n/aV"},
  };
  for (const Case& c : cases) {
    Harness h;
    if (!c.history.empty()) h.platform.SetFile("savedrv.qdx", c.history);
    h.platform.AddDrive(c.root, c.drive);
    h.Drives(c.root).Mode("1");
    h.Run();
    const std::string r = h.Result();
    ASSERT_GT(r.size(), 24 + 3 * 81 + 79) << c.name;
    EXPECT_EQ(r.substr(24 + 3 * 81, 79), c.row) << c.name;
  }
}

TEST(SizeStatisticsReport, OneRecordShortShowsNotAvailableOnTheLastDrive) {
  Harness h;
  h.platform.AddDrive("C:\\", Fixed(2, 2));
  h.platform.AddDrive("D:\\", Fixed(2, 2));
  h.platform.SetFile("savedrv.qdx", Record(8192, 8192, 'C') + Record(8192, 8192, 'D'));
  h.Drives("C:\\,D:\\,C:\\").Mode("1");
  h.Run();
  const std::string r = h.Result();
  EXPECT_EQ(r.substr(24 + 3 * 81 + 9, 11), "     8.000K");
  EXPECT_EQ(r.substr(24 + 4 * 81 + 9, 11), "     8.000K");
  EXPECT_EQ(r.substr(24 + 5 * 81 + 9, 11), "        n/a");
}

TEST(DiskInformationReport, WorkedRowWithLegend) {
  Harness h;
  FakeDrive d = Fixed(1234567, 5242880, "SYSTEM", 0x5C3A1F07);
  h.platform.AddDrive("C:\\", d);
  h.Drives("C:\\").Mode("3", "1");
  h.Run();
  EXPECT_EQ(
      h.Result(),
      Lines({"Disk information", "", kInfoTop, kInfoTitle, kInfoRule,
             "BC:\\L         SYSTEM           L  NTFSL5C3A1FL   512L    8L  1234567L  5242880V",
             kInfoBottom}) +
          kInfoLegend + "\r\n");
}

TEST(DiskInformationReport, CellsAreCutOrFilled) {
  Harness h;
  FakeDrive d = Fixed(4294967295u, 0, "", 0);
  d.FileSystem = "";
  d.SectorsPerCluster = 128;
  h.platform.AddDrive("C:", d);
  FakeDrive e = Fixed(0, 4294967295u, std::string(30, 'L'), 0x1A2B3C4D);
  e.FileSystem = "LONGFSNAME";
  h.platform.AddDrive("D:\\dir\\", e);
  h.Drives("D:\\dir,C:").Mode("3");
  h.Run();
  const std::string r = h.Result();
  EXPECT_EQ(r.substr(20 + 3 * 81, 79),
            "BD:\\L" + std::string(26, 'L') + "LLONGFSL1A2B3CL   512L    8L        0L429496729V");
  EXPECT_EQ(r.substr(20 + 4 * 81, 79),
            "B C:L                          L      L000000L   512L  128L429496729L        0V");
}

TEST(Reports, BothSectionsInOrderWithoutLegendForAFullTable) {
  Harness h;
  std::string list;
  for (int i = 0; i < 32; ++i) {
    const std::string root = std::string(1, static_cast<char>('A' + i % 26)) + ":\\";
    h.platform.AddDrive(root, Fixed(1, 2));
    list += (i ? "," : "") + root;
  }
  h.Drives(list).Mode("2", "0");
  h.Run();
  const std::string r = h.Result();
  // caption, empty line, 3 frame lines, 32 rows, bottom line, empty line; twice
  const std::size_t size = 22 + 2 + 36 * 81 + 2;
  ASSERT_EQ(r.size(), size + 18 + 2 + 36 * 81 + 2);
  EXPECT_EQ(r.substr(size, 18), "Disk information\r\n");
  for (std::size_t i = 0; i < 36; ++i) {
    EXPECT_EQ(r.substr(24 + i * 81 + 79, 2), "\r\n");
    EXPECT_EQ(r.substr(size + 20 + i * 81 + 79, 2), "\r\n");
  }
  EXPECT_EQ(r.substr(size - 2, 2), "\r\n");
  EXPECT_EQ(r.substr(24 + 34 * 81, 3), "B  ");  // row 32, drive F:\ again
  EXPECT_EQ(r.substr(size + 20 + 34 * 81, 4), "BF:\\");
}

}  // namespace
}  // namespace vornalis
