// The host library of the fuzz run, our own: it hands out the frame
// characters of the input and notes the result file's bytes each time it is
// asked for a caption; and the set-up of the in-memory platform for a scenario.
#pragma once

#include <string>
#include <string_view>

#include "plugin/records.h"
#include "tests/fake/fake_platform.h"
#include "tests/fuzz/run/input.h"

namespace vornalis::fuzz {

struct HostWorld {
  fake::FakePlatform* sys = nullptr;
  const Scenario* scenario = nullptr;
  bool nfoCalled = false;
  PluginInfoBlock info{};
  int captions = 0;
  std::string_view captionText[2];
  std::string before[2];  // the result file when each caption was asked for
};
extern HostWorld g_world;

// Whether the opens of the run would succeed on the files as placed, by the
// fake's own share checks.
struct Probes {
  bool captionOpen, appendOpen, historyOpen, historyCreate;
  bool wideOpen;  // the wide history can be opened for reading
};

// Places the host library, the drives, the result file and the history.
Probes SetUp(fake::FakePlatform& sys, const Scenario& sc);

}  // namespace vornalis::fuzz
