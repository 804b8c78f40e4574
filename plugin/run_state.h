// The module-wide storage of a run, refilled from the start by every run: the
// host binding, the info block handed to the host library, the frame
// characters, the drive list and the drive table, the report mode and the
// legend flag as read, the template handle for the result file's opens and
// the buffer in which a report section gathers its text. One RunState lives
// in the DLL (g_state in entry.cpp, in .bss); tests build their own. Only the
// shell sees it: a report reads the run through its ReportContext.
#pragma once

#include <cstdint>

#include "base/drive_table.h"
#include "base/frame_chars.h"
#include "base/records.h"
#include "platform/platform.h"
#include "plugin/host_binding.h"
#include "report/section.h"

namespace vornalis {

struct RunState {
  HostBinding Binding;
  PluginInfoBlock InfoBlock;
  FrameCharSet Frame;
  DriveList List;
  DriveTable Drives;
  std::int32_t ReportMode;
  std::int32_t LegendFlag;
  // VORNALIS_WIDE_SIZES was "1" at the start of the run.
  bool WideSizes;
  // Passed as the template argument when a section opens the result file.
  FileHandle TemplateHandle;
  SectionBuffer Section;
};

}  // namespace vornalis
