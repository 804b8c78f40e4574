#include "plugin/version_record.h"

namespace vornalis {
namespace {

constexpr void SetText(Text255& field, std::string_view a, std::string_view b = {}) {
  std::size_t n = 0;
  for (char c : a) field.text[n++] = c;
  for (char c : b) field.text[n++] = c;
  field.length = static_cast<std::uint8_t>(n);
}

constexpr PluginVersionRecord MakeVersionRecord() {
  PluginVersionRecord r{};
  SetText(r.VersionText, "2700");
  static_assert(kProductLine.size() + 1 + kNotice.size() <= 255);
  SetText(r.DescriptionText, kProductLine, " ");
  // Appending in a second step keeps SetText simple.
  std::size_t n = r.DescriptionText.length;
  for (char c : kNotice) r.DescriptionText.text[n++] = c;
  r.DescriptionText.length = static_cast<std::uint8_t>(n);
  r.PluginCode[0] = 22;
  return r;
}

// The banner prints the notice from where the description holds it.
static_assert(std::string_view(MakeVersionRecord().DescriptionText.text + kNoticeOffset,
                               kNotice.size()) == kNotice);

}  // namespace

// Built at compile time into read-only data: no code runs at load.
constinit const PluginVersionRecord kPluginVersionRecord = MakeVersionRecord();

}  // namespace vornalis
