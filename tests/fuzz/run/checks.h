// The checks of one fuzz run: the return value, every console line, the handles
// and modules left, the history file and the result file section by section,
// against the model's prediction for the scenario and the fault.
#pragma once

#include <cstdint>

#include "plugin/run_state.h"
#include "tests/fake/fake_platform.h"
#include "tests/fuzz/run/host.h"
#include "tests/fuzz/run/input.h"
#include "tests/fuzz/run/model.h"

namespace vornalis::fuzz {

// Fails (and aborts) at the first thing the run did that it should not have.
void Check(const Scenario& sc, fake::FakePlatform& platform, const RunState& state,
           const Probes& probes, const Fault& fault, std::uint32_t returned);

}  // namespace vornalis::fuzz
