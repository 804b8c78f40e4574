// A run of the plug-in against the in-memory platform: one fake host library,
// one result file, and the records the host passes.
#pragma once

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "plugin/records.h"
#include "plugin/run_driver.h"
#include "plugin/run_state.h"
#include "tests/fake/fake_platform.h"

namespace vornalis::testing {

inline void SetText(Text255& field, std::string_view text) { field.assign(text); }

// The console output of these messages, each a whole line.
inline std::string ConsoleLines(std::initializer_list<std::string_view> messages) {
  std::string out;
  for (std::string_view m : messages) out.append("VORNALIS : ").append(m).append("\r\n");
  return out;
}

inline std::string Banner() {
  return ConsoleLines({"Starting", "Disk Statistic Plugin for Orvane 2.7",
                       "Free space survey of the fixed drives"});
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

struct Harness {
  fake::FakePlatform sys;
  fake::FakeHostLibrary host;
  std::unique_ptr<RunState> state = std::make_unique<RunState>();
  ResultFileRecord result{};
  PluginParamBlock params{};

  explicit Harness(bool setDllPluginNfo = true, bool setCharsCh = true,
                   bool writePluginCaption = true) {
    host.Install(sys, kHostPath, setDllPluginNfo, setCharsCh, writePluginCaption);
    SetText(params.HostLibraryPath, kHostPath);
    SetText(result.ResultFilePath, kResultPath);
    sys.SetFile(kResultPath, "");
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

  std::uint32_t Run() { return RunPlugin(sys, *state, result, params); }

  std::string Result() const { return sys.FileBytes(kResultPath); }
  std::string History() const { return sys.FileBytes("savedrv.qdx"); }

  // Captions the host was asked to write, in order.
  std::vector<std::string> Captions() const {
    std::vector<std::string> out;
    for (const std::string& c : host.Calls) {
      if (c.rfind("WritePluginCaption:", 0) == 0) out.push_back(c.substr(19));
    }
    return out;
  }
};

}  // namespace vornalis::testing
