// A run of the plug-in against the in-memory platform: one fake host library,
// one result file, and the records the host passes; and the texts that the
// suites compare with, spelled out here rather than taken from the plug-in.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/records.h"
#include "plugin/run_driver.h"
#include "plugin/run_state.h"
#include "report/section.h"
#include "tests/console_texts.h"
#include "tests/fake/fake_platform.h"

namespace vornalis::unit {

inline void SetText(Text255& field, std::string_view text) { field.assign(text); }

// The console output of these messages, each a whole line.
inline std::string ConsoleLines(std::initializer_list<std::string_view> messages) {
  std::string out;
  for (std::string_view m : messages) out.append("VORNALIS : ").append(m).append("\r\n");
  return out;
}

inline std::string ConsoleLines(const std::vector<std::string>& messages) {
  std::string out;
  for (const std::string& m : messages) out.append("VORNALIS : ").append(m).append("\r\n");
  return out;
}

inline std::string Banner() {
  return ConsoleLines({texts::kStarting, texts::kProductLine, texts::kNotice});
}

inline constexpr const char* kHostPath = "C:\\host\\hostlib.dll";
inline constexpr const char* kResultPath = "C:\\out\\result.txt";

// A fixed drive of 512-byte sectors, 8 sectors per cluster.
inline fake::FakeDrive Fixed(std::uint32_t freeClusters, std::uint32_t totalClusters,
                             std::string label = "DATA", std::uint32_t serial = 0x12345678) {
  fake::FakeDrive d;
  d.FreeClusters = freeClusters;
  d.TotalClusters = totalClusters;
  d.Label = std::move(label);
  d.Serial = serial;
  return d;
}

// One 9-byte history record: free and total bytes, little-endian, then the
// drive letter.
inline std::string Record(std::uint32_t freeBytes, std::uint32_t totalBytes, char letter) {
  std::string r;
  for (std::uint32_t v : {freeBytes, totalBytes}) {
    for (int shift = 0; shift < 32; shift += 8) r.push_back(static_cast<char>((v >> shift) & 0xFF));
  }
  r.push_back(letter);
  return r;
}

// One drive's counts as the wide history keeps them.
struct WideCounts {
  std::uint32_t sectorsPerCluster, bytesPerSector, freeClusters, totalClusters;
  char letter;
};

// The 9-byte record that the 32-bit mode writes for these counts: the products
// wrapped to 32 bits.
inline std::string RecordOf(const WideCounts& c) {
  const std::uint32_t cluster = c.sectorsPerCluster * c.bytesPerSector;
  return Record(c.freeClusters * cluster, c.totalClusters * cluster, c.letter);
}

// savedrv.qdw as documented: "VWS2", the record count, FNV-1a of every byte
// but its own four, savedrv.qdx's last-write time (8 bytes), then 17 bytes a
// record (four counts and the letter).
inline std::string WideHistoryFile(const std::vector<WideCounts>& drives,
                                   std::uint64_t historyWriteTime) {
  auto put = [](std::string& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8)
      out.push_back(static_cast<char>((v >> shift) & 0xFF));
  };
  std::string head = "VWS2", body;
  put(head, static_cast<std::uint32_t>(drives.size()));
  put(body, static_cast<std::uint32_t>(historyWriteTime));
  put(body, static_cast<std::uint32_t>(historyWriteTime >> 32));
  for (const WideCounts& c : drives) {
    put(body, c.sectorsPerCluster);
    put(body, c.bytesPerSector);
    put(body, c.freeClusters);
    put(body, c.totalClusters);
    body.push_back(c.letter);
  }
  std::uint32_t h = 2166136261u;
  for (unsigned char b : head + body) h = (h ^ b) * 16777619u;
  put(head, h);
  return head + body;
}

// A text file as positioned for appending: cut at the first end-of-text mark
// (0x1A) among its last 128 bytes.
inline std::string Cut(std::string s) {
  const std::size_t from = s.size() > 128 ? s.size() - 128 : 0;
  const std::size_t mark = s.find('\x1A', from);
  if (mark != std::string::npos) s.resize(mark);
  return s;
}

// A section file on an empty file "f" of a fresh fake.
struct ScratchSection {
  fake::FakePlatform platform;
  std::unique_ptr<SectionBuffer> buffer = std::make_unique<SectionBuffer>();
  SectionFile file;
  ScratchSection() {
    platform.SetFile("f", "");
    buffer->Used = 0;
    file = {&platform, platform.OpenFile("f", kGenericWrite, 0, kOpenExisting, 0, nullptr),
            buffer.get()};
  }
};

// The table lines drawn with the letter frame, where the character of index k
// is 'A' + k (the fake host library's table).
inline const std::string kSizeTop =
    "AFFFFFFFKFFFFFFFFFFFKFFFFFFFFFFFKFFFFFFFFFFFKFFFFFFFFFFFKFFFFFFFFFFFFKFFFFFFFFU";
inline const std::string kSizeTitle =
    "B Disk  L Last Free L    Free   L Last Used L    Used   L    Total   L    %   V";
inline const std::string kSizeRule =
    "CHHHHHHHMHHHHHHHHHHHMHHHHHHHHHHHMHHHHHHHHHHHMHHHHHHHHHHHMHHHHHHHHHHHHMHHHHHHHHW";
inline const std::string kSizeBottom =
    "EJJJJJJJOJJJJJJJJJJJOJJJJJJJJJJJOJJJJJJJJJJJOJJJJJJJJJJJOJJJJJJJJJJJJOJJJJJJJJY";
inline const std::string kInfoTop =
    "AFFFKFFFFFFFFFFFFFFFFFFFFFFFFFFKFFFFFFKFFFFFFKFFFFFFKFFFFFKFFFFFFFFFKFFFFFFFFFU";
inline const std::string kInfoTitle =
    "BDrvL           Label          LSystemLNumberLSectorLClus.LFree ClusLTot. ClusV";
inline const std::string kInfoRule =
    "CHHHMHHHHHHHHHHHHHHHHHHHHHHHHHHMHHHHHHMHHHHHHMHHHHHHMHHHHHMHHHHHHHHHMHHHHHHHHHW";
inline const std::string kInfoBottom =
    "EJJJOJJJJJJJJJJJJJJJJJJJJJJJJJJOJJJJJJOJJJJJJOJJJJJJOJJJJJOJJJJJJJJJOJJJJJJJJJY";

struct Harness {
  fake::FakePlatform platform;
  fake::FakeHostLibrary host;
  std::unique_ptr<RunState> state = std::make_unique<RunState>();
  ResultFileRecord result{};
  PluginParamBlock params{};

  // Which functions the host library exports.
  struct HostFunctions {
    bool setDllPluginNfo = true, setCharsCh = true, writePluginCaption = true;
  };

  Harness() : Harness(HostFunctions{}) {}
  explicit Harness(HostFunctions f) {
    host.Install(platform, kHostPath, f.setDllPluginNfo, f.setCharsCh, f.writePluginCaption);
    SetText(params.HostLibraryPath, kHostPath);
    SetText(result.ResultFilePath, kResultPath);
    platform.SetFile(kResultPath, "");
  }

  Harness& Drives(std::string_view list) {
    SetText(params.DriveListText, list);
    return *this;
  }
  Harness& Mode(std::string_view mode, std::string_view legend = "0") {
    SetText(params.ReportModeText, mode);
    SetText(params.LegendFlagText, legend);
    return *this;
  }

  std::uint32_t Run() { return RunPlugin(platform, *state, result, params); }

  std::string Result() const { return platform.FileBytes(kResultPath); }
  std::string History() const { return platform.FileBytes("savedrv.qdx"); }
  std::string WideHistory() const { return platform.FileBytes("savedrv.qdw"); }
  // The wide history that belongs to savedrv.qdx as it is now.
  std::string WideHistoryBeside(const std::vector<WideCounts>& drives) const {
    return WideHistoryFile(drives, platform.WriteTimeOf("savedrv.qdx"));
  }
  Harness& Wide(std::string_view value = "1") {
    platform.SetEnvironment("VORNALIS_WIDE_SIZES", std::string(value));
    return *this;
  }

  // Captions the host was asked to write, in order.
  std::vector<std::string> Captions() const {
    std::vector<std::string> out;
    for (const std::string& c : host.Calls) {
      if (c.rfind("WritePluginCaption:", 0) == 0) out.push_back(c.substr(19));
    }
    return out;
  }
};

}  // namespace vornalis::unit
