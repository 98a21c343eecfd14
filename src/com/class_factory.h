// The class factory of one control: creates its ControlObject for CoCreateInstance.
#ifndef KARVEX_COM_CLASS_FACTORY_H_
#define KARVEX_COM_CLASS_FACTORY_H_

#include "platform/win32_api.h"
#include <unknwn.h>

#include <atomic>
#include <new>

#include "com/server_module.h"

namespace karvex::com {

// Makes a new `Object` for each CreateInstance call and holds a server reference as long as the
// factory itself lives. `Object` must start with one reference, as the factory does, and offer
// Init, QueryInterface and Release.
template <typename Object>
class ClassFactory final : public IClassFactory {
 public:
  ClassFactory() { AddServerReference(); }
  ~ClassFactory() { ReleaseServerReference(); }
  ClassFactory(const ClassFactory&) = delete;
  ClassFactory& operator=(const ClassFactory&) = delete;

  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  STDMETHODIMP_(ULONG) Release() override {
    // Kept in a local because the member is gone once the object has deleted itself.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    Object* created = nullptr;
    try {
      created = new Object();
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    HRESULT hr = created->Init();
    if (SUCCEEDED(hr)) hr = created->QueryInterface(riid, object);
    // Gives up the reference the object was created with. After success the caller's reference
    // from QueryInterface keeps it alive; after a failed Init or an unsupported interface this
    // call destroys it.
    created->Release();
    return hr;
  }
  STDMETHODIMP LockServer(BOOL lock) override {
    // A lock adds to the same count as a living factory, so each one needs its own unlock.
    if (lock) {
      AddServerReference();
    } else {
      ReleaseServerReference();
    }
    return S_OK;
  }

 private:
  std::atomic<ULONG> references_{1};
};

}  // namespace karvex::com

#endif  // KARVEX_COM_CLASS_FACTORY_H_
