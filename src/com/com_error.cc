/*
 * Translates an error into what a COM host can receive: HResultOf picks the code for a kind, and
 * ReportError attaches the message to the calling thread and passes the code through unchanged, so
 * that a caller can return its result directly.
 */
#include "com/com_error.h"

#include "platform/win32_text.h"

namespace karvex::com {

HRESULT HResultOf(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kNotFound:
      return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    case ErrorKind::kAccessDenied:
      return E_ACCESSDENIED;
    case ErrorKind::kInUse:
      return HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION);
    case ErrorKind::kNoSpace:
      return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    case ErrorKind::kIoError:
      return HRESULT_FROM_WIN32(ERROR_IO_DEVICE);
    case ErrorKind::kAlreadyExists:
      return HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);
    case ErrorKind::kBadPath:
      return HRESULT_FROM_WIN32(ERROR_BAD_PATHNAME);
    case ErrorKind::kBadData:
      return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    case ErrorKind::kNotAFile:
      return HRESULT_FROM_WIN32(ERROR_BAD_FILE_TYPE);
    case ErrorKind::kInvalidArgument:
      return E_INVALIDARG;
    case ErrorKind::kOther:
      // Shares E_FAIL with any value outside the enumeration.
      break;
  }
  return E_FAIL;
}

HRESULT ReportError(const wchar_t* source, const IID& iid, HRESULT hr,
                    const std::string& message) noexcept {
  try {
    ICreateErrorInfo* create = nullptr;
    // The description is an extra: if the error object cannot be made, the host still gets `hr`,
    // only without the text.
    if (SUCCEEDED(CreateErrorInfo(&create))) {
      const std::wstring description = WideFromCp1252(message);
      create->SetGUID(iid);
      create->SetSource(const_cast<LPOLESTR>(source));
      create->SetDescription(const_cast<LPOLESTR>(description.c_str()));
      IErrorInfo* info = nullptr;
      if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
        SetErrorInfo(0, info);
        // SetErrorInfo takes a reference of its own, so both references obtained here are
        // released.
        info->Release();
      }
      create->Release();
    }
  } catch (...) {
    // Without memory for the description the host still gets the failed HRESULT.
  }
  return hr;
}

}  // namespace karvex::com
