// A compiled COM host, as the support tool is one: it creates the controls by their ProgIDs
// with CoCreateInstance and calls them through the IAttachmentHolder vtable. Each mode runs
// one scenario, checks what it must, prints what it saw and ends with a final line
// "<mode>: done"; any failed check prints "FAILED: ..." and exits 1.
//
//   com_host sequence FOLDER OUTDIR   the host's sequence on company 001 of FOLDER; both
//                                     attachments copied to OUTDIR before the release
//   com_host bad FOLDER               bad input and members called in the wrong order
//   com_host apartments ROUNDS OUTDIR HINT1 HINT2
//                                     two apartments (threads of their own, each a
//                                     single-threaded apartment) run the sequence at once for
//                                     ROUNDS rounds, the first on the company HINT1
//                                     ("FOLDER|ID"), the second on HINT2 (which may be the
//                                     same); each scrubbed attachment is copied to OUTDIR as
//                                     a<apartment>-r<round>.zip before the release
//   com_host holders FOLDER           two apartments on company 001 of FOLDER, in turn: while
//                                     the first's Scrubber holds the attachment, the second's
//                                     Filename fails naming it; once the first is released,
//                                     the second's succeeds; nothing is moved aside or left
//   com_host release FOLDER           the host's window procedure releases the Scrubber, and
//                                     the Picker given to it, while Execute runs (a message
//                                     handled in a turn of the scrub)
//   com_host dialog FOLDER MARKER HOW Execute shows the dialog; a second thread finds it,
//                                     checks it, writes MARKER, waits for MARKER.go, then
//                                     selects the first company and ends the dialog by
//                                     messages: HOW is "click" (OK's click), "enter" (Enter in
//                                     the company list), "escape" (Esc: cancelled) or
//                                     "folder-enter" (Enter in the folder list, then Esc)
#include <windows.h>
#include <commctrl.h>
#include <oleauto.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <initguid.h>  // defines the type library's identifiers here

#include "com/karvex.h"
#include "support/selection_dialog_window.h"

namespace {

std::atomic<int> g_failures{0};

void Check(bool ok, const std::string& what) {
  if (!ok) {
    std::printf("FAILED: %s\n", what.c_str());
    ++g_failures;
  }
}

std::string Narrow(const wchar_t* text, size_t length) {
  if (length == 0) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                       nullptr, nullptr);
  std::string result(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), result.data(), size, nullptr,
                      nullptr);
  return result;
}

std::string Narrow(BSTR text) { return Narrow(text, SysStringLen(text)); }

std::wstring Wide(const std::string& text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0);
  std::wstring result(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
  return result;
}

class Text {
 public:
  Text() = default;
  explicit Text(const std::string& text) : text_(SysAllocString(Wide(text).c_str())) {}
  ~Text() { SysFreeString(text_); }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  BSTR get() const { return text_; }
  BSTR* out() {
    SysFreeString(text_);
    text_ = nullptr;
    return &text_;
  }
  std::string str() const { return Narrow(text_); }

 private:
  BSTR text_ = nullptr;
};

// The description of the calling thread's error information, empty when there is none.
std::string ErrorDescription() {
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || info == nullptr) return {};
  Text description;
  info->GetDescription(description.out());
  info->Release();
  return description.str();
}

template <typename Interface>
Interface* Create(const wchar_t* prog_id, const IID& iid) {
  CLSID clsid;
  HRESULT hr = CLSIDFromProgID(prog_id, &clsid);
  Check(SUCCEEDED(hr), "CLSIDFromProgID " + Narrow(prog_id, wcslen(prog_id)));
  if (FAILED(hr)) std::exit(1);
  Interface* object = nullptr;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid,
                        reinterpret_cast<void**>(&object));
  Check(SUCCEEDED(hr) && object != nullptr, "CoCreateInstance");
  if (object == nullptr) std::exit(1);
  return object;
}

// An object of the host's own: dispatch without anything of Karvex behind it.
class ForeignObject final : public IDispatch {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      *object = this;
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
  STDMETHODIMP_(ULONG) Release() override { return --references; }
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                      UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
  std::atomic<ULONG> references{1};
};

// The Scrubber's Execute with the Picker's dispatch interface, as a host passes it: the status
// (-1 when the call set none), and the call's result in `hr`.
LONG ExecuteWithPicker(IAttachmentHolder* scrubber, _Picker* picker, HRESULT* hr) {
  IDispatch* dispatch = nullptr;
  picker->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
  LONG status = -1;
  *hr = scrubber->get_Execute(dispatch, Text("").get(), &status);
  dispatch->Release();
  return status;
}

IAttachmentHolder* HolderOf(IUnknown* control) {
  IAttachmentHolder* holder = nullptr;
  const HRESULT hr =
      control->QueryInterface(IID_IAttachmentHolder, reinterpret_cast<void**>(&holder));
  Check(SUCCEEDED(hr) && holder != nullptr, "QueryInterface for IAttachmentHolder");
  if (holder == nullptr) std::exit(1);
  return holder;
}

std::string Filename(IAttachmentHolder* holder, HRESULT* hr = nullptr) {
  Text name;
  const HRESULT result = holder->get_Filename(name.out());
  if (hr != nullptr) *hr = result;
  return name.str();
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool FileExists(const std::string& path) {
  return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

int Sequence(const std::string& folder, const std::string& out) {
  _Picker* picker = Create<_Picker>(L"Karvex.Picker", IID__Picker);
  IAttachmentHolder* p = HolderOf(picker);
  LONG status = -1;
  Check(SUCCEEDED(p->get_GetDefaultPick(Text(folder + "|001").get(), &status)) && status == 0,
        "GetDefaultPick chooses company 001");
  std::printf("GetDefaultPick: %ld\n", status);
  LONG added = -1;
  Check(SUCCEEDED(p->get_AddData(0, &added)) && added == 0, "AddData(0) returns 0");
  Text company;
  picker->get_aCompany(company.out());
  std::printf("aCompany: %s\n", company.str().c_str());
  Check(company.str() == "Demo Company", "aCompany is the demo company's name");

  HRESULT hr = S_OK;
  const std::string picked = Filename(p, &hr);
  Check(SUCCEEDED(hr) && !picked.empty(), "Picker Filename: " + ErrorDescription());
  std::printf("Picker Filename: %s\n", picked.c_str());
  Check(EndsWith(picked, "\\KXACT001.CMP"),
        "the Picker's attachment is named KXACT001.CMP");
  Text mime;
  p->get_MIMEType(mime.out());
  std::printf("MIMEType: %s\n", mime.str().c_str());
  Check(mime.str() == "application/x-zip-compressed", "MIMEType");
  Text description;
  p->get_Description(description.out());
  std::printf("Description: %s\n", description.str().c_str());
  Check(EndsWith(description.str(), "\\COMPANY\\*.001"),
        "Description is the company's pattern");
  VARIANT_BOOL compressed = VARIANT_FALSE;
  picker->get_bCompressed(&compressed);
  Check(compressed == VARIANT_TRUE, "bCompressed after Filename");
  Check(CopyFileW(Wide(picked).c_str(), Wide(out + "\\picker.zip").c_str(), FALSE) != 0,
        "copy the Picker's attachment");

  _Scrubber* scrubber = Create<_Scrubber>(L"Karvex.Scrubber", IID__Scrubber);
  IAttachmentHolder* s = HolderOf(scrubber);
  status = ExecuteWithPicker(s, picker, &hr);
  Check(SUCCEEDED(hr) && status == 0, "Scrubber Execute with the Picker: " + ErrorDescription());
  std::printf("Scrubber Execute: %ld\n", status);
  Check(!FileExists(picked), "the Scrubber took the Picker's archive over");
  const std::string scrubbed = Filename(s, &hr);
  Check(SUCCEEDED(hr) && !scrubbed.empty(), "Scrubber Filename: " + ErrorDescription());
  std::printf("Scrubber Filename: %s\n", scrubbed.c_str());
  Check(CopyFileW(Wide(scrubbed).c_str(), Wide(out + "\\scrubber.zip").c_str(), FALSE) != 0,
        "copy the Scrubber's attachment");
  Text scrub_description;
  s->get_Description(scrub_description.out());
  Check(scrub_description.str() == description.str(), "the Scrubber describes the same company");

  // Every interface pointer of a control holds it: the last release is the termination.
  p->Release();
  Check(picker->Release() == 0, "the Picker's last reference");
  s->Release();
  Check(scrubber->Release() == 0, "the Scrubber's last reference");
  Check(!FileExists(scrubbed), "releasing the Scrubber deleted its archive");
  return 0;
}

int Bad(const std::string& folder) {
  _Scrubber* scrubber = Create<_Scrubber>(L"Karvex.Scrubber", IID__Scrubber);
  IAttachmentHolder* s = HolderOf(scrubber);
  _Picker* picker = Create<_Picker>(L"Karvex.Picker", IID__Picker);
  IAttachmentHolder* p = HolderOf(picker);

  // Members in the wrong order: nothing chosen yet.
  HRESULT hr = S_OK;
  Check(Filename(s, &hr).empty() && SUCCEEDED(hr), "Scrubber Filename before Execute is empty");
  Check(Filename(p, &hr).empty() && SUCCEEDED(hr), "Picker Filename before a choice is empty");
  Text description;
  p->get_Description(description.out());
  Check(description.str().empty(), "Description before a choice is empty");

  // Execute with no object, a foreign object, and a Picker that has chosen nothing.
  LONG status = -1;
  SetErrorInfo(0, nullptr);
  // No object, or one that is not a Picker, is the host's mistake: a failed call with its
  // reason, as any member given a wrong argument.
  hr = s->get_Execute(nullptr, Text("").get(), &status);
  std::string reason = ErrorDescription();
  std::printf("Execute(Nothing): hr=0x%08lx reason=%s\n", hr, reason.c_str());
  Check(hr == E_INVALIDARG && reason.find("was given no object") != std::string::npos,
        "Execute with no object fails with its reason");
  ForeignObject foreign;
  SetErrorInfo(0, nullptr);
  hr = s->get_Execute(&foreign, Text("").get(), &status);
  reason = ErrorDescription();
  std::printf("Execute(foreign): hr=0x%08lx reason=%s\n", hr, reason.c_str());
  Check(hr == E_INVALIDARG && reason.find("not a Karvex.Picker") != std::string::npos,
        "Execute with a foreign object fails with its reason");
  Check(foreign.references == 1, "the foreign object is not kept");
  status = ExecuteWithPicker(s, picker, &hr);
  std::printf("Execute(Picker without a company): hr=0x%08lx status=%ld reason=%s\n", hr, status,
              ErrorDescription().c_str());
  Check(FAILED(hr) || status == 1, "Execute with a Picker that chose nothing does not succeed");
  Check(Filename(s, &hr).empty(), "nothing to attach after a failed Execute");

  // GetDefaultPick with an empty, a null and a 10,000-character text.
  status = -1;
  hr = p->get_GetDefaultPick(Text("").get(), &status);
  Check(SUCCEEDED(hr) && status == 1, "GetDefaultPick(\"\") returns 1");
  status = -1;
  hr = p->get_GetDefaultPick(nullptr, &status);
  Check(SUCCEEDED(hr) && status == 1, "GetDefaultPick(null) returns 1");
  status = -1;
  SetErrorInfo(0, nullptr);
  hr = p->get_GetDefaultPick(Text(std::string(10000, 'A')).get(), &status);
  std::printf("GetDefaultPick(10000 characters): hr=0x%08lx status=%ld %s\n", hr, status,
              ErrorDescription().c_str());
  Check(FAILED(hr) || status == 1, "GetDefaultPick with 10,000 characters chooses nothing");
  status = -1;
  hr = p->get_GetDefaultPick(Text(folder + "|" + std::string(9990, 'A')).get(), &status);
  Check(FAILED(hr) || status == 1, "GetDefaultPick with a 9,990-character ID chooses nothing");
  // A character Windows-1252 cannot hold is refused, not guessed.
  status = -1;
  SetErrorInfo(0, nullptr);
  hr = p->get_GetDefaultPick(Text(folder + "|\xe4\xb8\xad").get(), &status);
  const std::string refused = ErrorDescription();
  std::printf("GetDefaultPick(U+4E2D): hr=0x%08lx reason=%s\n", hr, refused.c_str());
  Check(hr == E_INVALIDARG && !refused.empty(), "an unrepresentable text fails");
  Check(Filename(p, &hr).empty(), "still nothing to attach");

  // A default pick that chooses nothing leaves why as error information; one that chooses
  // leaves none, so that no earlier reason is read as its.
  status = -1;
  SetErrorInfo(0, nullptr);
  hr = p->get_GetDefaultPick(Text(folder + "\\NO_SUCH_FOLDER|001").get(), &status);
  reason = ErrorDescription();
  std::printf("GetDefaultPick(missing folder): hr=0x%08lx status=%ld reason=%s\n", hr, status,
              reason.c_str());
  Check(SUCCEEDED(hr) && status == 1 && reason.find("NO_SUCH_FOLDER") != std::string::npos &&
            reason.find("does not exist") != std::string::npos,
        "a default pick of a missing folder says so");
  status = -1;
  hr = p->get_GetDefaultPick(Text(folder + "|999").get(), &status);
  reason = ErrorDescription();
  Check(SUCCEEDED(hr) && status == 1 &&
            reason.find("no company with the ID \"999\"") != std::string::npos,
        "a default pick of a missing ID says so: " + reason);
  _Picker* held_picker = Create<_Picker>(L"Karvex.Picker", IID__Picker);
  IAttachmentHolder* held = HolderOf(held_picker);
  p->get_GetDefaultPick(Text(folder + "|999").get(), &status);  // a reason left unread
  status = -1;
  hr = held->get_GetDefaultPick(Text(folder + "|001").get(), &status);
  Check(SUCCEEDED(hr) && status == 0 && ErrorDescription().empty(),
        "a default pick that chooses leaves no error information");

  // A company file another program holds open, a missing system data file: failed calls whose
  // HRESULT says which, and whose description keeps the system's reason.
  HANDLE open_elsewhere = CreateFileW(Wide(folder + "\\EMPL.001").c_str(), GENERIC_READ, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  Check(open_elsewhere != INVALID_HANDLE_VALUE, "the test holds EMPL.001 open");
  SetErrorInfo(0, nullptr);
  std::string none_built = Filename(held, &hr);
  reason = ErrorDescription();
  std::printf("Filename of a held file: hr=0x%08lx reason=%s\n", hr, reason.c_str());
  Check(hr == HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION) && none_built.empty() &&
            reason.find("EMPL.001") != std::string::npos &&
            (reason.find("used by another process") != std::string::npos ||  // Windows
             reason.find("Sharing violation") != std::string::npos),         // Wine
        "a held company file fails Filename as a sharing violation with the system's reason");
  CloseHandle(open_elsewhere);
  held->Release();
  held_picker->Release();

  // A karvex error reaches the host as a failed call with the message.
  picker->put_aCompany(Text("Nobody").get());
  picker->put_aPath(Text("Q:\\NO\\SUCH\\FOLDER\\").get());
  picker->put_aID(Text("001").get());
  SetErrorInfo(0, nullptr);
  const std::string none = Filename(p, &hr);
  reason = ErrorDescription();
  std::printf("Filename of a missing folder: hr=0x%08lx reason=%s\n", hr, reason.c_str());
  Check(FAILED(hr) && !reason.empty() && none.empty(), "a failed build is a failed call");

  ISupportErrorInfo* support = nullptr;
  p->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support));
  Check(support != nullptr && support->InterfaceSupportsErrorInfo(IID_IAttachmentHolder) == S_OK,
        "ISupportErrorInfo for IAttachmentHolder");
  if (support != nullptr) support->Release();

  p->Release();
  picker->Release();
  s->Release();
  scrubber->Release();
  return 0;
}

// One apartment's rounds of the sequence: Picker GetDefaultPick, Scrubber Execute, Filename
// (the attachment copied out), release. With the other apartment on the same company, a
// Filename may fail while the other's control holds the attachment's name: the failure must
// say so. Every Execute must succeed.
void ApartmentRounds(int apartment, int rounds, std::string out, std::string hint,
                     bool same_company, std::atomic<int>* attached, std::atomic<int>* name_taken) {
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    Check(false, "CoInitializeEx in apartment " + std::to_string(apartment));
    return;
  }
  const std::string who = "apartment " + std::to_string(apartment);
  for (int round = 1; round <= rounds; ++round) {
    const std::string at = who + " round " + std::to_string(round);
    _Picker* picker = Create<_Picker>(L"Karvex.Picker", IID__Picker);
    IAttachmentHolder* p = HolderOf(picker);
    LONG status = -1;
    HRESULT hr = p->get_GetDefaultPick(Text(hint).get(), &status);
    Check(SUCCEEDED(hr) && status == 0, at + ": GetDefaultPick chooses " + hint);
    _Scrubber* scrubber = Create<_Scrubber>(L"Karvex.Scrubber", IID__Scrubber);
    IAttachmentHolder* s = HolderOf(scrubber);
    status = ExecuteWithPicker(s, picker, &hr);
    Check(SUCCEEDED(hr) && status == 0, at + ": Scrubber Execute returns 0: " + ErrorDescription());
    SetErrorInfo(0, nullptr);
    const std::string scrubbed = Filename(s, &hr);
    if (SUCCEEDED(hr) && !scrubbed.empty()) {
      ++*attached;
      const std::string copy =
          out + "\\a" + std::to_string(apartment) + "-r" + std::to_string(round) + ".zip";
      Check(CopyFileW(Wide(scrubbed).c_str(), Wide(copy).c_str(), FALSE) != 0,
            at + ": copy the Scrubber's attachment");
    } else {
      const std::string reason = ErrorDescription();
      if (reason.find("KXACT") != std::string::npos &&
          reason.find("another control that is still running") != std::string::npos) {
        ++*name_taken;
      } else {
        Check(false, at + ": Scrubber Filename: " + reason);
      }
    }
    p->Release();
    Check(picker->Release() == 0, at + ": the Picker's last reference");
    s->Release();
    Check(scrubber->Release() == 0, at + ": the Scrubber's last reference");
    // (On one company the other apartment may have made a file of that name since.)
    Check(same_company || scrubbed.empty() || !FileExists(scrubbed),
          at + ": the release deleted the attachment");
  }
  CoUninitialize();
}

int Apartments(int rounds, const std::string& out, const std::string& first,
               const std::string& second) {
  std::atomic<int> attached{0};
  std::atomic<int> name_taken{0};
  const bool same = first == second;
  std::thread other(ApartmentRounds, 2, rounds, out, second, same, &attached, &name_taken);
  ApartmentRounds(1, rounds, out, first, same, &attached, &name_taken);
  other.join();
  std::printf(
      "apartments: %d rounds each, %d attachments, %d attachment names held by the "
      "other apartment\n",
      rounds, attached.load(), name_taken.load());
  Check(attached > 0, "some attachment was made");
  if (!same) Check(name_taken == 0, "different companies never share a name");
  return 0;
}

// A Scrubber of its own apartment that has scrubbed company 001 of `folder` (status 0).
struct ScrubbedControls {
  _Picker* picker = nullptr;
  IAttachmentHolder* p = nullptr;
  _Scrubber* scrubber = nullptr;
  IAttachmentHolder* s = nullptr;

  void Make(const std::string& folder, const std::string& who) {
    picker = Create<_Picker>(L"Karvex.Picker", IID__Picker);
    p = HolderOf(picker);
    LONG status = -1;
    Check(SUCCEEDED(p->get_GetDefaultPick(Text(folder + "|001").get(), &status)) && status == 0,
          who + ": GetDefaultPick chooses company 001");
    scrubber = Create<_Scrubber>(L"Karvex.Scrubber", IID__Scrubber);
    s = HolderOf(scrubber);
    HRESULT hr = S_OK;
    status = ExecuteWithPicker(s, picker, &hr);
    Check(SUCCEEDED(hr) && status == 0,
          who + ": Scrubber Execute returns 0: " + ErrorDescription());
  }
  void Release() {
    p->Release();
    picker->Release();
    s->Release();
    scrubber->Release();
  }
};

// The names in `folder` (ending in a backslash).
std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found;
  const HANDLE find = FindFirstFileW(Wide(folder + "*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(Narrow(name.data(), name.size()));
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return names;
}

// The two apartments' steps in turn, each waiting for the step before.
class Turns {
 public:
  void WaitFor(int step) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return step_ >= step; });
  }
  void Done(int step) {
    std::lock_guard<std::mutex> lock(mutex_);
    step_ = step;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int step_ = 0;
};

int Holders(const std::string& folder) {
  constexpr int kRounds = 5;
  for (int round = 1; round <= kRounds; ++round) {
    const std::string at = "round " + std::to_string(round);
    Turns turns;
    std::string held;  // the first apartment's attachment
    std::thread second([&] {
      CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
      ScrubbedControls controls;
      controls.Make(folder, at + ", apartment 2");
      turns.WaitFor(1);
      HRESULT hr = S_OK;
      SetErrorInfo(0, nullptr);
      const std::string refused = Filename(controls.s, &hr);
      const std::string reason = ErrorDescription();
      std::printf("%s: Filename while the other apartment holds the attachment: hr=0x%08lx %s\n",
                  at.c_str(), hr, reason.c_str());
      Check(FAILED(hr) && refused.empty() && reason.find("KXACT001.CMP") != std::string::npos &&
                reason.find("another control that is still running") != std::string::npos,
            at + ": the second apartment's Filename fails while the first holds the name");
      turns.Done(2);
      turns.WaitFor(3);
      const std::string taken = Filename(controls.s, &hr);
      Check(
          SUCCEEDED(hr) && EndsWith(taken, "\\KXACT001.CMP"),
          at + ": the second apartment attaches once the first is released: " + ErrorDescription());
      controls.Release();
      CoUninitialize();
    });
    ScrubbedControls controls;
    controls.Make(folder, at + ", apartment 1");
    HRESULT hr = S_OK;
    held = Filename(controls.s, &hr);
    Check(SUCCEEDED(hr) && EndsWith(held, "\\KXACT001.CMP"), at + ": the first apartment attaches");
    turns.Done(1);
    turns.WaitFor(2);
    Check(FileExists(held), at + ": the first apartment's attachment is still where it was");
    controls.Release();
    turns.Done(3);
    second.join();
    const std::string temp = held.substr(0, held.rfind('\\') + 1);
    const std::vector<std::string> left = NamesIn(temp);
    std::string listed;
    for (const std::string& name : left) listed += " " + name;
    Check(left.empty(), at + ": after both releases the temporary folder holds:" + listed);
  }
  return 0;
}

// The controls the host's window procedure releases, as a host does when its window is
// closed during a long call.
_Picker* g_release_picker = nullptr;
_Scrubber* g_release_scrubber = nullptr;
IAttachmentHolder* g_release_holder = nullptr;
int g_released_in_turn = 0;
constexpr UINT kReleaseMessage = WM_APP + 17;

LRESULT CALLBACK ReleasingWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kReleaseMessage && g_release_scrubber != nullptr) {
    g_release_holder->Release();
    g_release_scrubber->Release();
    g_release_picker->Release();
    g_release_holder = nullptr;
    g_release_scrubber = nullptr;
    g_release_picker = nullptr;
    ++g_released_in_turn;
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

int Release(const std::string& folder) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = ReleasingWindowProc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"KarvexReleasingHost";
  RegisterClassW(&window_class);
  HWND host = CreateWindowW(L"KarvexReleasingHost", L"Releasing host", WS_OVERLAPPEDWINDOW, 0, 0,
                            200, 100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  Check(host != nullptr, "the host's window");

  _Picker* picker = Create<_Picker>(L"Karvex.Picker", IID__Picker);
  IAttachmentHolder* p = HolderOf(picker);
  LONG status = -1;
  Check(SUCCEEDED(p->get_GetDefaultPick(Text(folder + "|001").get(), &status)) && status == 0,
        "GetDefaultPick chooses company 001");
  p->Release();
  _Scrubber* scrubber = Create<_Scrubber>(L"Karvex.Scrubber", IID__Scrubber);
  IAttachmentHolder* s = HolderOf(scrubber);
  IDispatch* picker_dispatch = nullptr;
  picker->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&picker_dispatch));
  g_release_picker = picker;
  g_release_scrubber = scrubber;
  g_release_holder = s;
  // The host's own reference to the Picker's dispatch goes too: only the call holds it then.
  picker_dispatch->Release();
  PostMessageW(host, kReleaseMessage, 0, 0);
  status = -1;
  const HRESULT hr = s->get_Execute(picker_dispatch, Text("").get(), &status);
  std::printf("Execute with a release in a turn: hr=0x%08lx status=%ld released in a turn: %d\n",
              hr, status, g_released_in_turn);
  Check(g_released_in_turn == 1, "the window procedure released the controls during Execute");
  Check(SUCCEEDED(hr) && status == 0, "Execute returns 0 although the host released it");
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  DestroyWindow(host);
  return 0;
}

struct DialogCheck {
  std::wstring marker;
  std::string how;
  HWND host_window = nullptr;
  std::atomic<bool> done{false};
};

void DriveDialog(DialogCheck* check) {
  HWND dialog = karvex::testing::FindSelectionDialog();
  Check(dialog != nullptr, "the dialog opened");
  if (dialog == nullptr) {
    check->done = true;
    return;
  }
  Check(GetWindow(dialog, GW_OWNER) == check->host_window, "the dialog is owned by the host's window");
  Check(!IsWindowEnabled(check->host_window), "the host's window is disabled while it is open");
  HWND list = GetDlgItem(dialog, 1003);
  HWND ok = GetDlgItem(dialog, IDOK);
  const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  wchar_t name[64] = {};
  wchar_t id[8] = {};
  LVITEMW item{};
  item.iSubItem = 0;
  item.pszText = name;
  item.cchTextMax = 64;
  SendMessageW(list, LVM_GETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&item));
  item.iSubItem = 1;
  item.pszText = id;
  item.cchTextMax = 8;
  SendMessageW(list, LVM_GETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&item));
  std::printf("dialog lists %d company: \"%s\" \"%s\"\n", count, Narrow(name, wcslen(name)).c_str(),
              Narrow(id, wcslen(id)).c_str());
  Check(count == 1 && std::wstring(id) == L"001", "the dialog lists the demo company");
  wchar_t caption[64] = {};
  GetWindowTextW(dialog, caption, 64);
  Check(std::wstring(caption) == L"Select Company to Attach to E-Mail", "caption");
  RECT client{};
  GetClientRect(dialog, &client);
  std::printf("dialog client area: %ld x %ld pixels\n", client.right, client.bottom);

  // Let the screenshot be taken, then choose by messages.
  karvex::testing::SignalAndWaitForGo(check->marker);
  LVITEMW select{};
  select.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  select.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&select));
  Check(IsWindowEnabled(ok), "OK is enabled");
  // Keys go through the dialog's own message loop, as the keyboard's would.
  if (check->how == "folder-enter") {
    // Enter in the folder list opens the highlighted folder there (the parent of the company's
    // folder, which holds no company), instead of pressing the default button; Esc then
    // cancels.
    HWND folders = GetDlgItem(dialog, 1002);
    const int open = static_cast<int>(SendMessageW(folders, LB_GETCURSEL, 0, 0));
    Check(open > 0, "the folder list highlights the open folder");
    SendMessageW(folders, LB_SETCURSEL, static_cast<WPARAM>(open - 1), 0);
    SetForegroundWindow(dialog);
    PostMessageW(folders, WM_KEYDOWN, VK_RETURN, 1);
    PostMessageW(folders, WM_KEYUP, VK_RETURN, 0xC0000001);
    int left = -1;
    for (int i = 0; i < 100; ++i) {
      left = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
      if (left == 0) break;
      Sleep(50);
    }
    Check(left == 0, "Enter in the folder list opened the parent folder");
    Check(!IsWindowEnabled(ok), "OK is disabled in a folder without companies");
    PostMessageW(folders, WM_KEYDOWN, VK_ESCAPE, 1);
    PostMessageW(folders, WM_KEYUP, VK_ESCAPE, 0xC0000001);
  } else if (check->how == "click") {
    PostMessageW(ok, BM_CLICK, 0, 0);
  } else {
    const WPARAM key = check->how == "enter" ? VK_RETURN : VK_ESCAPE;
    PostMessageW(list, WM_KEYDOWN, key, 1);
    PostMessageW(list, WM_KEYUP, key, 0xC0000001);
  }
  check->done = true;
}

int Dialog(const std::string& folder, const std::string& marker, const std::string& how) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"KarvexTestHost";
  RegisterClassW(&window_class);
  HWND host = CreateWindowW(L"KarvexTestHost", L"Test host", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                            0, 0, 640, 480, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  SetActiveWindow(host);
  SetForegroundWindow(host);

  _Picker* picker = Create<_Picker>(L"Karvex.Picker", IID__Picker);
  IAttachmentHolder* p = HolderOf(picker);
  picker->put_aParam(Text(folder).get());
  DialogCheck check;
  check.marker = Wide(marker);
  check.how = how;
  check.host_window = host;
  std::thread driver(DriveDialog, &check);
  LONG status = -1;
  const HRESULT hr = p->get_Execute(nullptr, Text("").get(), &status);
  driver.join();
  std::printf("Execute: hr=0x%08lx status=%ld %s\n", hr, status, ErrorDescription().c_str());
  Check(SUCCEEDED(hr) && status == 0, "Execute through the dialog returns 0");
  Check(IsWindowEnabled(host), "the host's window is enabled again");
  Text company, id, path;
  picker->get_aCompany(company.out());
  picker->get_aID(id.out());
  picker->get_aPath(path.out());
  std::printf("chosen: aCompany=%s aID=%s aPath=%s\n", company.str().c_str(), id.str().c_str(),
              path.str().c_str());
  if (how == "escape" || how == "folder-enter") {
    Text param;
    picker->get_aParam(param.out());
    std::printf("after Esc: aParam=%s\n", param.str().c_str());
    Check(company.str().empty() && id.str().empty(), "Esc handed nothing back");
    if (how == "escape") {
      Check(EndsWith(param.str(), "\\COMPANY\\"), "aParam holds the folder shown");
    } else {
      Check(EndsWith(param.str(), "\\") && !EndsWith(param.str(), "\\COMPANY\\"),
            "aParam holds the parent folder shown last");
    }
  } else {
    Check(company.str() == "Demo Company" && id.str() == "001", "OK handed the company back");
  }
  p->Release();
  picker->Release();
  DestroyWindow(host);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::printf(
        "usage: com_host sequence FOLDER OUTDIR | bad FOLDER | dialog FOLDER MARKER HOW | "
        "apartments ROUNDS OUTDIR HINT1 HINT2 | holders FOLDER | release FOLDER\n");
    return 2;
  }
  const std::string mode = argv[1];
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    std::printf("FAILED: CoInitializeEx\n");
    return 1;
  }
  if (mode == "sequence" && argc == 4) {
    Sequence(argv[2], argv[3]);
  } else if (mode == "bad") {
    Bad(argv[2]);
  } else if (mode == "dialog" && argc == 5) {
    Dialog(argv[2], argv[3], argv[4]);
  } else if (mode == "apartments" && argc == 6) {
    Apartments(std::atoi(argv[2]), argv[3], argv[4], argv[5]);
  } else if (mode == "holders") {
    Holders(argv[2]);
  } else if (mode == "release") {
    Release(argv[2]);
  } else {
    std::printf("unknown mode %s\n", mode.c_str());
    return 2;
  }
  CoUninitialize();
  if (g_failures != 0) return 1;
  std::printf("%s: done\n", mode.c_str());
  std::fflush(stdout);
  return 0;
}
