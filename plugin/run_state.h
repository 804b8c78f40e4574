// The module-wide storage of a run: the host binding, the info block, the
// frame characters, the drive list and the drive table. One RunState lives in
// the DLL; tests build their own. Every run refills it from the start.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "plugin/counted_string.h"
#include "plugin/records.h"

namespace vornalis {

inline constexpr std::uint32_t kDriveListCapacity = 40;
inline constexpr std::uint32_t kDriveTableCapacity = 32;
inline constexpr std::uint32_t kFrameCharCount = 25;

struct HostBinding {
  ModuleHandle Module;
  SetDllPluginNfoFn SetDllPluginNfo;
  SetCharsChFn SetCharsCh;
  WritePluginCaptionFn WritePluginCaption;
  // The variable into which SetCharsCh stores the address of the host's table.
  const std::uint8_t* CharTable;
};

// Index of each character of the FrameCharSet: 5 x piece + line, where the
// piece is left edge, horizontal, joint, (unused), right edge and the line is
// top, text, rule, (unused), bottom.
enum FrameRole : std::uint8_t {
  TopLeft = 0,
  TextLeft = 1,
  RuleLeft = 2,
  BottomLeft = 4,
  TopFill = 5,
  RuleFill = 7,
  BottomFill = 9,
  TopJoin = 10,
  TextDivider = 11,
  RuleJoin = 12,
  BottomJoin = 14,
  TopRight = 20,
  TextRight = 21,
  RuleRight = 22,
  BottomRight = 24,
};

struct FrameCharSet {
  char Chars[kFrameCharCount];
  char operator[](FrameRole role) const { return Chars[role]; }
};

struct DriveList {
  Text255 Entries[kDriveListCapacity];
  std::uint32_t Count;
};

struct DriveRecord {
  Text255 RootPathName;
  Text255 VolumeName;
  std::uint32_t VolumeSerialNumber;
  CountedString<15> FileSystemName;
  std::uint32_t SectorsPerCluster;
  std::uint32_t BytesPerSector;
  std::uint32_t NumberOfFreeClusters;
  std::uint32_t TotalNumberOfClusters;
};

// Entries[0] is the first surveyed drive; Count is the DriveCount of the run.
struct DriveTable {
  DriveRecord Entries[kDriveTableCapacity];
  std::uint32_t Count;
};

// A report section's text is gathered here and reaches the result file in one
// write at the close of the section. A full buffer is written out early, so
// the capacity bounds memory, never the text.
inline constexpr std::uint32_t kSectionBufferSize = 16384;
struct SectionBuffer {
  char Bytes[kSectionBufferSize];
  std::uint32_t Used;
};

struct RunState {
  HostBinding Binding;
  PluginInfoBlock InfoBlock;
  FrameCharSet Frame;
  DriveList List;
  DriveTable Drives;
  std::int32_t ReportMode;
  std::int32_t LegendFlag;
  // Passed as the template argument when a section opens the result file.
  FileHandle TemplateHandle;
  SectionBuffer Section;
};

}  // namespace vornalis
