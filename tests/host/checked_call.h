// The checked call: vhost.exe calls every export of the plug-in through one
// routine that watches what a host would suffer from. A call that leaves the
// stack pointer elsewhere, changes ebx, esi, edi or ebp, changes the x87
// control word or returns with the direction flag set fails the run with the
// exit code of that fault.
#pragma once

#include <cstdint>
#include <vector>

namespace vhost {

std::uint16_t ReadControlWord();
void WriteControlWord(std::uint16_t cw);

// Calls the stdcall function fn with args and checks what it left behind;
// what and call name the call in the failure messages. Returns its eax.
std::uint32_t CheckedCall(const void* fn, const char* what, std::uint32_t call,
                          std::vector<std::uint32_t> args);

}  // namespace vhost
