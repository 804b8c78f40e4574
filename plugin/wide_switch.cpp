#include "plugin/wide_switch.h"

namespace vornalis {

bool WideSizesRequested(Platform& platform) {
  // Room for "1" and its zero: a longer value answers with the size it needs
  // and stores nothing, so only "1" itself answers 1.
  char value[2] = {'\0', '\0'};
  return platform.EnvironmentVariable(kWideSizesVariable, value, sizeof value) == 1 &&
         value[0] == '1';
}

}  // namespace vornalis
