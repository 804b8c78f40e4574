#include "plugin/host_binding.h"

#include <cstring>

#include "plugin/console.h"
#include "plugin/run_state.h"

namespace vornalis {
namespace {

void CopyCounted(Text255& to, const Text255& from) {
  // The length byte and exactly the characters it counts; the rest stays zero.
  to.length = from.length;
  std::memcpy(to.text, from.text, from.length);
}

bool Abort(Platform& sys, RunState& state, std::string_view message, std::string_view tail = {}) {
  PrintLine(sys, message, tail);
  ReleaseHostLibrary(sys, state);
  return false;
}

}  // namespace

bool BindHostLibrary(Platform& sys, RunState& state, const PluginParamBlock& params) {
  HostBinding& b = state.Binding;
  b = HostBinding{};

  const ZeroTerminated path(params.HostLibraryPath.view());
  b.Module = sys.LoadModule(path.c_str());
  if (b.Module == nullptr) {
    return Abort(sys, state,
                 "Error: can`t load host library, run aborted: ", params.HostLibraryPath.view());
  }

  std::memset(&state.InfoBlock, 0, sizeof state.InfoBlock);
  CopyCounted(state.InfoBlock.EchoText1, params.EchoText1);
  CopyCounted(state.InfoBlock.EchoText2, params.EchoText2);

  b.SetDllPluginNfo =
      reinterpret_cast<SetDllPluginNfoFn>(sys.FindProc(b.Module, "SetDllPluginNfo"));
  if (b.SetDllPluginNfo == nullptr) {
    return Abort(sys, state, "Error: host library lacks SetDllPluginNfo, run aborted");
  }
  b.SetDllPluginNfo(&state.InfoBlock);

  b.SetCharsCh = reinterpret_cast<SetCharsChFn>(sys.FindProc(b.Module, "SetCharsCh"));
  if (b.SetCharsCh == nullptr) {
    return Abort(sys, state, "Error: host library lacks SetCharsCh, run aborted");
  }
  b.CharTable = nullptr;
  b.SetCharsCh(&b.CharTable);
  if (b.CharTable == nullptr) {
    return Abort(sys, state, "Error: host library gave no frame characters, run aborted");
  }
  std::memcpy(state.Frame.Chars, b.CharTable, kFrameCharCount);

  b.WritePluginCaption =
      reinterpret_cast<WritePluginCaptionFn>(sys.FindProc(b.Module, "WritePluginCaption"));
  if (b.WritePluginCaption == nullptr) {
    return Abort(sys, state, "Error: host library lacks WritePluginCaption, run aborted");
  }

  state.TemplateHandle = nullptr;
  return true;
}

void ReleaseHostLibrary(Platform& sys, RunState& state) {
  if (state.Binding.Module != nullptr) sys.FreeModule(state.Binding.Module);
  state.Binding = HostBinding{};
}

}  // namespace vornalis
