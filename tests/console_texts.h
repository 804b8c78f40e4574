// The console texts as the tests expect them: the tests' one copy of what the
// plug-in prints after "VORNALIS : ", written out here and never read from the
// plug-in's sources, so that a text changed there fails the tests instead of
// being repeated by them.
//
// Read by the unit harness (tests/unit/harness.h: the banner), the fuzz run's
// model (tests/fuzz/run/model.cpp and checks.cpp), the reference host's floor
// (tests/host/floor.cpp) and the end-to-end harness, which parses the lines
// below (tests/e2e/wine_harness.py, console_texts()): keep each one
// `inline constexpr std::string_view kName = "text";`, one literal without
// escapes.
//
// Beyond this file, the unit and fake-platform cases that expect a message
// spell it out in their tables (tests/unit/*_test.cpp,
// tests/fake/call_roles_test.cpp), and the end-to-end cases spell "Done"; a
// changed text fails them there too, so git grep -F of the old text finds every
// copy to change.
#pragma once

#include <string_view>

namespace vornalis::texts {

// The banner, the first three lines of every run, and the last line of a run
// that got as far as its drives.
inline constexpr std::string_view kStarting = "Starting";
inline constexpr std::string_view kProductLine = "Disk Statistic Plugin for Orvane 2.7";
inline constexpr std::string_view kNotice = "Free space survey of the fixed drives";
inline constexpr std::string_view kDone = "Done";

// The host library; the first is followed by the library's path.
inline constexpr std::string_view kHostLibraryMissing =
    "Error: can`t load host library, run aborted: ";
inline constexpr std::string_view kLacksPluginNfo =
    "Error: host library lacks SetDllPluginNfo, run aborted";
inline constexpr std::string_view kLacksCharsCh =
    "Error: host library lacks SetCharsCh, run aborted";
inline constexpr std::string_view kLacksCaption =
    "Error: host library lacks WritePluginCaption, run aborted";
inline constexpr std::string_view kNoFrameChars =
    "Error: host library gave no frame characters, run aborted";

// The drive list and the drives; the two failed calls are followed by the
// drive's root.
inline constexpr std::string_view kManyPieces =
    "Drive list holds more than 40 entries, the rest is ignored";
inline constexpr std::string_view kManyFixed = "More than 32 fixed drives, the rest is ignored";
inline constexpr std::string_view kVolumeFailed =
    "Error: WinApi GetVolumeInformation filed when has call for ";
inline constexpr std::string_view kFreeSpaceFailed =
    "Error: WinApi GetDiskFreeSpace filed when has call for ";
inline constexpr std::string_view kNoDrive =
    "All options failed. Can`t retreive information from params. Read documentation";
inline constexpr std::string_view kAborted = "Plug`in aborted";

// The result file and the history.
inline constexpr std::string_view kOpenFailed = "Error open result file. Aborted";
inline constexpr std::string_view kHistoryFailed = "Error : can`t create disk data file";

}  // namespace vornalis::texts
