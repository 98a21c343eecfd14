#include "com/controls.h"

#include <initguid.h>  // the type library's identifiers are defined here, once

#include <mutex>

#include "com/class_factory.h"
#include "com/control_object.h"
#include "com/karvex.h"
#include "providers/Picker.h"
#include "providers/Scrubber.h"
#include "scrub/modKQScrub.h"
#include "ui/win32/win32_picker_view.h"

namespace karvex::com {

// {5DED2FE6-43B8-44DA-B6DD-A695E686D652}
const IID IID_IKarvexControl = {
    0x5ded2fe6, 0x43b8, 0x44da, {0xb6, 0xdd, 0xa6, 0x95, 0xe6, 0x86, 0xd6, 0x52}};

namespace {

struct PickerTraits {
  using Control = karvex::Picker;
  using DefaultInterface = ::_Picker;
  static constexpr const wchar_t* kProgID = L"Karvex.Picker";
  static const IID& DefaultIid() { return IID__Picker; }
  static const CLSID& Clsid() { return CLSID_Picker; }
};

struct ScrubberTraits {
  using Control = karvex::Scrubber;
  using DefaultInterface = ::_Scrubber;
  static constexpr const wchar_t* kProgID = L"Karvex.Scrubber";
  static const IID& DefaultIid() { return IID__Scrubber; }
  static const CLSID& Clsid() { return CLSID_Scrubber; }
};

// The wide ProgIDs of the registry are the providers' own, letter for letter.
constexpr bool SameText(const char* narrow, const wchar_t* wide) {
  for (; *narrow != '\0' || *wide != L'\0'; ++narrow, ++wide) {
    if (static_cast<wchar_t>(*narrow) != *wide) return false;
  }
  return true;
}
static_assert(SameText(karvex::kPickerProgID, PickerTraits::kProgID));
static_assert(SameText(karvex::kScrubberProgID, ScrubberTraits::kProgID));

template <typename Traits>
IClassFactory* CreateFactory() {
  return new (std::nothrow) ClassFactory<ControlObject<Traits>>();
}

const ControlClass kControlClasses[] = {
    {&CLSID_Picker, PickerTraits::kProgID, L"Karvex.Picker.1", L"Karvex Picker",
     &CreateFactory<PickerTraits>},
    {&CLSID_Scrubber, ScrubberTraits::kProgID, L"Karvex.Scrubber.1", L"Karvex Scrubber",
     &CreateFactory<ScrubberTraits>},
};

}  // namespace

std::span<const ControlClass> ControlClasses() { return kControlClasses; }

karvex::IAttachmentHolder* ControlBehind(IUnknown* holder) {
  if (holder == nullptr) return nullptr;
  IKarvexControl* control = nullptr;
  if (FAILED(holder->QueryInterface(IID_IKarvexControl, reinterpret_cast<void**>(&control))) ||
      control == nullptr) {
    return nullptr;
  }
  karvex::IAttachmentHolder* result = control->HeldControl();
  control->Release();
  return result;
}

void PrepareControls() {
  // Controls may be created in several apartments at once.
  static std::once_flag prepared;
  std::call_once(prepared, [] {
    if (!HasPickerViewFactory()) win32::InstallWin32PickerView();
  });
}

namespace {

// A status of 1 leaves its reason, the engine's last failure, as the thread's error
// information; a 0 clears it, so that no earlier call's reason is read as this one's.
int32_t WithReason(int32_t status, const wchar_t* source) {
  if (status == 0) {
    SetErrorInfo(0, nullptr);
  } else {
    ReportError(source, IID_IAttachmentHolder, S_OK, ScrubEngine().ScrubErrorText);
  }
  return status;
}

}  // namespace

int32_t ExecuteControl(karvex::Picker& control, IDispatch* holder, const std::string& param) {
  return WithReason(control.Execute(ControlBehind(holder), param), PickerTraits::kProgID);
}

// The Scrubber scrubs the company of the Picker the host created here and passes in. Any
// other object, or none, is the host's mistake and fails the call, as a member given a wrong
// argument does; the reason is also left as the scrub engine's last failure.
int32_t ExecuteControl(karvex::Scrubber& control, IDispatch* holder, const std::string& param) {
  auto* picker = dynamic_cast<karvex::Picker*>(ControlBehind(holder));
  // The host may release the Picker from a message-loop turn of the scrub: it lives until the
  // call returns.
  struct HeldObject {
    IDispatch* object;
    ~HeldObject() {
      if (object != nullptr) object->Release();
    }
  };
  if (picker != nullptr) holder->AddRef();
  const HeldObject held{picker != nullptr ? holder : nullptr};
  if (picker == nullptr) {
    const std::string reason =
        holder == nullptr
            ? "the Scrubber scrubs the company a Picker has chosen, and was given no object"
            : "the Scrubber scrubs the company a Picker has chosen, and was given an object that "
              "is not a Karvex.Picker";
    ScrubEngine().ScrubErrorText = reason;
    throw Error(ErrorKind::kInvalidArgument, reason);
  }
  return WithReason(control.Execute(picker, param), ScrubberTraits::kProgID);
}

int32_t DefaultPickControl(karvex::Picker& control, const std::string& param) {
  return WithReason(control.GetDefaultPick(param), PickerTraits::kProgID);
}

int32_t DefaultPickControl(karvex::Scrubber& control, const std::string& param) {
  return control.GetDefaultPick(param);
}

VARIANT* PassNullHolderAsNothing(DISPID id, DISPPARAMS* params) {
  if (id != kExecuteDispid || params == nullptr || params->rgvarg == nullptr ||
      params->cArgs == 0 || params->cNamedArgs != 0) {
    return nullptr;
  }
  // Positional arguments come last first: the holder is the last one.
  VARIANT* holder = &params->rgvarg[params->cArgs - 1];
  if (V_VT(holder) != VT_NULL) return nullptr;
  V_VT(holder) = VT_DISPATCH;
  V_DISPATCH(holder) = nullptr;
  return holder;
}

}  // namespace karvex::com
