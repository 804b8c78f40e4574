// The parameter texts of a run read as the run uses them: the drive list
// split into its entries, and the report mode and legend flag as numbers.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/drive_table.h"

namespace vornalis {

// Splits the comma-separated drive list into the list of the run. Every piece
// before a comma gets a trailing backslash when it lacks one; the piece after
// the last comma is taken as it stands. Returns false when the text has more
// than the list holds: the pieces beyond the 40th are dropped.
//
// The last piece keeps its form because hosts and stored lists rely on it,
// though "D:" is not D:'s root: GetVolumeInformationA and GetDiskFreeSpaceA
// are documented to need the trailing backslash, and "D:" names the current
// folder on drive D: ("Naming Files, Paths, and Namespaces", Microsoft
// Learn). Wine answers "D:" as the root while the current folder is on
// another drive; from a folder on D: it fails the volume query with error 123
// (ERROR_INVALID_NAME) and answers the free-space query for that folder's
// volume. What Windows answers, check.cmd prints on the machine it runs on
// (vhost --probe C: beside --probe C:\).
bool SplitDriveList(std::string_view text, DriveList& list);

// Reads a number text: blanks, then a signed decimal number or "$", "x", "X",
// "0x", "0X" and hexadecimal digits. Reading that stops at a stray character
// keeps the digits read so far without the sign. A value outside the signed
// 32-bit range reads as 0, like a text that holds no number, so that an
// overlong number never selects a report by accident.
std::int32_t ReadNumber(std::string_view text);

}  // namespace vornalis
