// The module-wide storage of a run: the host binding, the info block, the
// frame characters, the drive list and the drive table. One RunState lives in
// the DLL; tests build their own. Every run refills it from the start.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "plugin/drive_table.h"
#include "plugin/exports.h"
#include "plugin/records.h"
#include "report/frame_chars.h"
#include "report/section.h"

namespace vornalis {

struct HostBinding {
  ModuleHandle Module;
  SetDllPluginNfoFn SetDllPluginNfo;
  SetCharsChFn SetCharsCh;
  WritePluginCaptionFn WritePluginCaption;
  // The variable into which SetCharsCh stores the address of the host's table.
  const std::uint8_t* CharTable;
};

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
