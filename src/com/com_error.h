// The exception barrier at every member the server exposes. Below the boundary a runtime error
// is a karvex::Error; a host sees a failed HRESULT and error information (IErrorInfo) whose
// description is the error's message, which a script reads as Err.Description. No exception
// ever crosses the boundary.
#ifndef KARVEX_COM_COM_ERROR_H_
#define KARVEX_COM_COM_ERROR_H_

#include "platform/win32_api.h"
#include <oleauto.h>

#include <exception>
#include <new>
#include <string>

#include "platform/error.h"

namespace karvex::com {

// The HRESULT a host sees for an error of `kind`.
HRESULT HResultOf(ErrorKind kind);

// Sets the calling thread's error information (source `source`, interface `iid`, description
// `message`, Windows-1252) and returns `hr`.
HRESULT ReportError(const wchar_t* source, const IID& iid, HRESULT hr,
                    const std::string& message) noexcept;

// Runs `body`; S_OK when it returns, otherwise the failed HRESULT of what it threw, with the
// error information set.
template <typename Body>
HRESULT Barrier(const wchar_t* source, const IID& iid, Body&& body) noexcept {
  try {
    body();
    return S_OK;
  } catch (const Error& e) {
    return ReportError(source, iid, HResultOf(e.kind()), e.what());
  } catch (const std::bad_alloc&) {
    return ReportError(source, iid, E_OUTOFMEMORY, "out of memory");
  } catch (const std::exception& e) {
    return ReportError(source, iid, E_FAIL, e.what());
  } catch (...) {
    return ReportError(source, iid, E_UNEXPECTED, "unknown error");
  }
}

}  // namespace karvex::com

#endif  // KARVEX_COM_COM_ERROR_H_
