// One control as a COM object: a Picker or a Scrubber of the providers, reached through its
// default dual interface (the six properties), IAttachmentHolder (the six members, vtable or
// dispatch), ISupportErrorInfo and IProvideClassInfo.
//
// Dispatch is the type library's: ITypeInfo::Invoke calls the vtable. The object's one
// IDispatch answers the names of both dual interfaces (their dispatch identifiers do not
// overlap), so a script, which holds only the object CreateObject gave it, reaches the
// properties and the members alike. Every member runs behind the exception barrier.
//
// Releasing the last reference destroys the control, which is its termination. A control lives
// until its own call returns: every call holds a reference to the object while it runs, so a
// host that releases the control from a message-loop turn the call gives (a window message
// handled during a scrub) ends it once the call has returned, as a release then would.
#ifndef KARVEX_COM_CONTROL_OBJECT_H_
#define KARVEX_COM_CONTROL_OBJECT_H_

#include "platform/win32_api.h"
#include <oaidl.h>
#include <ocidl.h>

#include <atomic>
#include <string>

#include "com/com_error.h"
#include "com/com_text.h"
#include "com/karvex.h"
#include "com/server_module.h"
#include "providers/IAttachmentHolder.h"
#include "selection/attachment_properties.h"

namespace karvex {
class Picker;
class Scrubber;
}  // namespace karvex

namespace karvex::com {

// Only the server's own controls answer to this interface: it tells Scrubber.Execute that the
// object a host passes is a control of this server, and which one, whatever interface of it
// the host holds. Not in the type library; never marshalled.
extern const IID IID_IKarvexControl;
struct IKarvexControl : public IUnknown {
  virtual karvex::IAttachmentHolder* STDMETHODCALLTYPE HeldControl() = 0;
};

// The control's object behind `holder`, or null for none and for any object of another
// server. No reference is kept.
karvex::IAttachmentHolder* ControlBehind(IUnknown* holder);

// The dispatch identifiers of IAttachmentHolder's members; those of the default interfaces'
// properties lie below them.
inline constexpr DISPID kFirstHolderDispid = 11;
inline constexpr DISPID kLastHolderDispid = 16;
inline constexpr DISPID kExecuteDispid = 14;

// Execute of each control with the host's object `holder` (controls.cc).
int32_t ExecuteControl(karvex::Picker& control, IDispatch* holder, const std::string& param);
int32_t ExecuteControl(karvex::Scrubber& control, IDispatch* holder, const std::string& param);
// GetDefaultPick of each control; the Picker's status 1 leaves its reason as error information.
int32_t DefaultPickControl(karvex::Picker& control, const std::string& param);
int32_t DefaultPickControl(karvex::Scrubber& control, const std::string& param);
// A script's null (JScript's null, VBScript's Null) for Execute's holder is passed as no
// object, the same as VBScript's Nothing, rather than failing the conversion: the argument is
// changed in place and returned, for the caller to set back to VT_NULL after the call; null
// when nothing was changed.
VARIANT* PassNullHolderAsNothing(DISPID id, DISPPARAMS* params);

// Prepares what a control needs before its first member runs (the dialog's window).
void PrepareControls();

template <typename Traits>
class ControlObject final : public Traits::DefaultInterface,
                            public ::IAttachmentHolder,
                            public ISupportErrorInfo,
                            public IProvideClassInfo,
                            public IKarvexControl {
 public:
  using Control = typename Traits::Control;
  using DefaultInterface = typename Traits::DefaultInterface;

  ControlObject() { AddServerReference(); }
  ~ControlObject() {
    if (default_info_ != nullptr) default_info_->Release();
    if (holder_info_ != nullptr) holder_info_->Release();
    ReleaseServerReference();
  }
  ControlObject(const ControlObject&) = delete;
  ControlObject& operator=(const ControlObject&) = delete;

  // Loads the type information; fails when the type library cannot be read.
  HRESULT Init() {
    PrepareControls();
    HRESULT hr = ServerTypeInfo(Traits::DefaultIid(), &default_info_);
    if (SUCCEEDED(hr)) hr = ServerTypeInfo(IID_IAttachmentHolder, &holder_info_);
    return hr;
  }

  // --- IUnknown
  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == Traits::DefaultIid()) {
      *object = static_cast<DefaultInterface*>(this);
    } else if (riid == IID_IAttachmentHolder) {
      *object = static_cast<::IAttachmentHolder*>(this);
    } else if (riid == IID_ISupportErrorInfo) {
      *object = static_cast<ISupportErrorInfo*>(this);
    } else if (riid == IID_IProvideClassInfo) {
      *object = static_cast<IProvideClassInfo*>(this);
    } else if (riid == IID_IKarvexControl) {
      *object = static_cast<IKarvexControl*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  // --- IDispatch
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
    if (info == nullptr) return E_POINTER;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    default_info_->AddRef();
    *info = default_info_;
    return S_OK;
  }
  STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID,
                             DISPID* ids) override {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (names == nullptr || ids == nullptr || count == 0) return E_INVALIDARG;
    HRESULT hr = default_info_->GetIDsOfNames(names, count, ids);
    if (ids[0] == DISPID_UNKNOWN) hr = holder_info_->GetIDsOfNames(names, count, ids);
    return hr;
  }
  STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                      VARIANT* result, EXCEPINFO* exception, UINT* arg_error) override {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    const Hold hold(this);
    ITypeInfo* info = default_info_;
    void* self = static_cast<DefaultInterface*>(this);
    if (id >= kFirstHolderDispid && id <= kLastHolderDispid) {
      info = holder_info_;
      self = static_cast<::IAttachmentHolder*>(this);
      // The members are property-gets with arguments; a script that calls one as a statement
      // asks for a method.
      if (flags & DISPATCH_METHOD) flags |= DISPATCH_PROPERTYGET;
    }
    failure_ = S_OK;
    failure_text_.clear();
    VARIANT* null_holder = PassNullHolderAsNothing(id, params);
    HRESULT hr = info->Invoke(self, id, flags, params, result, exception, arg_error);
    if (null_holder != nullptr) V_VT(null_holder) = VT_NULL;
    if (FAILED(failure_)) {
      // The member failed behind the barrier: hand its message over as the exception, the
      // same on every platform's dispatch.
      if (exception != nullptr) {
        SysFreeString(exception->bstrSource);
        SysFreeString(exception->bstrDescription);
        SysFreeString(exception->bstrHelpFile);
        *exception = EXCEPINFO{};
        exception->scode = failure_;
        exception->bstrSource = SysAllocString(Traits::kProgID);
        exception->bstrDescription = SysAllocString(failure_text_.c_str());
      }
      hr = DISP_E_EXCEPTION;
    }
    return hr;
  }

  // --- The default interface: the six properties, plain fields of the control.
  STDMETHODIMP get_aCompany(BSTR* value) override { return GetText(control_.aCompany, value); }
  STDMETHODIMP put_aCompany(BSTR value) override {
    return PutText(control_.aCompany, value, "aCompany");
  }
  STDMETHODIMP get_aPath(BSTR* value) override { return GetText(control_.aPath, value); }
  STDMETHODIMP put_aPath(BSTR value) override { return PutText(control_.aPath, value, "aPath"); }
  STDMETHODIMP get_aParam(BSTR* value) override { return GetText(control_.aParam, value); }
  STDMETHODIMP put_aParam(BSTR value) override {
    return PutText(control_.aParam, value, "aParam");
  }
  STDMETHODIMP get_aID(BSTR* value) override { return GetText(control_.aID, value); }
  STDMETHODIMP put_aID(BSTR value) override { return PutText(control_.aID, value, "aID"); }
  STDMETHODIMP get_bCompressed(VARIANT_BOOL* value) override {
    if (value == nullptr) return E_POINTER;
    *value = control_.bCompressed ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  STDMETHODIMP put_bCompressed(VARIANT_BOOL value) override {
    control_.bCompressed = value != VARIANT_FALSE;
    return S_OK;
  }
  STDMETHODIMP get_aCompressedFilename(BSTR* value) override {
    return GetText(control_.aCompressedFilename, value);
  }
  STDMETHODIMP put_aCompressedFilename(BSTR value) override {
    return PutText(control_.aCompressedFilename, value, "aCompressedFilename");
  }

  // --- IAttachmentHolder
  STDMETHODIMP get_Filename(BSTR* result) override {
    return Member(result, [&] { *result = BstrFromText(control_.Filename()); });
  }
  STDMETHODIMP get_MIMEType(BSTR* result) override {
    return Member(result, [&] { *result = BstrFromText(control_.MIMEType()); });
  }
  STDMETHODIMP get_Description(BSTR* result) override {
    return Member(result, [&] { *result = BstrFromText(control_.Description()); });
  }
  STDMETHODIMP get_Execute(IDispatch* holder, BSTR param, LONG* status) override {
    return Member(status, [&] {
      *status = ExecuteControl(control_, holder, TextFromBstr(param, "aIncomingParam"));
    });
  }
  STDMETHODIMP get_GetDefaultPick(BSTR param, LONG* status) override {
    return Member(status, [&] {
      *status = DefaultPickControl(control_, TextFromBstr(param, "aIncomingParam"));
    });
  }
  STDMETHODIMP get_AddData(LONG data_type, LONG* result) override {
    return Member(result, [&] { *result = control_.AddData(data_type); });
  }

  // --- ISupportErrorInfo
  STDMETHODIMP InterfaceSupportsErrorInfo(REFIID riid) override {
    return riid == IID_IAttachmentHolder || riid == Traits::DefaultIid() ? S_OK : S_FALSE;
  }

  // --- IProvideClassInfo
  STDMETHODIMP GetClassInfo(ITypeInfo** info) override {
    if (info == nullptr) return E_POINTER;
    return ServerTypeInfo(Traits::Clsid(), info);
  }

  // --- IKarvexControl
  karvex::IAttachmentHolder* STDMETHODCALLTYPE HeldControl() override { return &control_; }

 private:
  // A reference to the object for a call's length.
  class Hold {
   public:
    explicit Hold(ControlObject* object) : object_(object) { object_->AddRef(); }
    ~Hold() { object_->Release(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    ControlObject* object_;
  };

  // Runs a member behind the barrier; a failure is remembered for Invoke's exception.
  template <typename Out, typename Body>
  HRESULT Member(Out* out, Body&& body) {
    if (out == nullptr) return E_POINTER;
    const Hold hold(this);
    const HRESULT hr = Barrier(Traits::kProgID, IID_IAttachmentHolder, body);
    if (FAILED(hr)) Remember(hr);
    return hr;
  }
  HRESULT GetText(const std::string& field, BSTR* value) {
    return Member(value, [&] { *value = BstrFromText(field); });
  }
  HRESULT PutText(std::string& field, BSTR value, const char* what) {
    const HRESULT hr =
        Barrier(Traits::kProgID, Traits::DefaultIid(), [&] { field = TextFromBstr(value, what); });
    if (FAILED(hr)) Remember(hr);
    return hr;
  }
  void Remember(HRESULT hr) {
    failure_ = hr;
    failure_text_.clear();
    IErrorInfo* info = nullptr;
    // Take the description back without clearing it: a vtable caller asks for it itself.
    if (GetErrorInfo(0, &info) == S_OK && info != nullptr) {
      BSTR description = nullptr;
      if (SUCCEEDED(info->GetDescription(&description)) && description != nullptr) {
        failure_text_.assign(description, SysStringLen(description));
      }
      SysFreeString(description);
      SetErrorInfo(0, info);
      info->Release();
    }
  }

  std::atomic<ULONG> references_{1};
  Control control_;
  ITypeInfo* default_info_ = nullptr;
  ITypeInfo* holder_info_ = nullptr;
  // The failure of the member that the current Invoke ran.
  HRESULT failure_ = S_OK;
  std::wstring failure_text_;
};

}  // namespace karvex::com

#endif  // KARVEX_COM_CONTROL_OBJECT_H_
