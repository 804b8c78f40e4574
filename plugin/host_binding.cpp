#include "plugin/host_binding.h"

#include <cstring>

#include "base/console.h"

namespace vornalis {

using namespace std::string_view_literals;
namespace {

void CopyCounted(Text255& to, const Text255& from) {
  // The length byte and exactly the characters it counts; the rest stays zero.
  to.length = from.length;
  std::memcpy(to.text, from.text, from.length);
}

bool Abort(Platform& platform, HostBinding& binding, std::string_view message,
           std::string_view tail = {}) {
  PrintLine(platform, message, tail);
  ReleaseHostLibrary(platform, binding);
  return false;
}

}  // namespace

bool BindHostLibrary(Platform& platform, const PluginParamBlock& params, HostBinding& b,
                     PluginInfoBlock& info, FrameCharSet& frame) {
  b = HostBinding{};

  const ZeroTerminated path(params.HostLibraryPath.view());
  b.Module = platform.LoadModule(path.c_str());
  if (b.Module == nullptr) {
    return Abort(platform, b, "Error: can`t load host library, run aborted: "sv,
                 params.HostLibraryPath.view());
  }

  std::memset(&info, 0, sizeof info);
  CopyCounted(info.EchoText1, params.EchoText1);
  CopyCounted(info.EchoText2, params.EchoText2);

  b.SetDllPluginNfo =
      reinterpret_cast<SetDllPluginNfoFn>(platform.FindProc(b.Module, "SetDllPluginNfo"));
  if (b.SetDllPluginNfo == nullptr) {
    return Abort(platform, b, "Error: host library lacks SetDllPluginNfo, run aborted"sv);
  }
  b.SetDllPluginNfo(&info);

  b.SetCharsCh = reinterpret_cast<SetCharsChFn>(platform.FindProc(b.Module, "SetCharsCh"));
  if (b.SetCharsCh == nullptr) {
    return Abort(platform, b, "Error: host library lacks SetCharsCh, run aborted"sv);
  }
  b.CharTable = nullptr;
  b.SetCharsCh(&b.CharTable);
  if (b.CharTable == nullptr) {
    return Abort(platform, b, "Error: host library gave no frame characters, run aborted"sv);
  }
  std::memcpy(frame.Chars, b.CharTable, kFrameCharCount);

  b.WritePluginCaption =
      reinterpret_cast<WritePluginCaptionFn>(platform.FindProc(b.Module, "WritePluginCaption"));
  if (b.WritePluginCaption == nullptr) {
    return Abort(platform, b, "Error: host library lacks WritePluginCaption, run aborted"sv);
  }
  return true;
}

void ReleaseHostLibrary(Platform& platform, HostBinding& binding) {
  if (binding.Module != nullptr) platform.FreeModule(binding.Module);
  binding = HostBinding{};
}

}  // namespace vornalis
