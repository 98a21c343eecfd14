// The host's attachment interface, which both controls implement. The host creates a control,
// has it choose a company (GetDefaultPick or Execute), optionally asks for the system data file
// (AddData(0)), reads Filename, MIMEType and Description for the message, and releases the
// control, which is its termination.
//
// The members are declared in the order of the interface's slots. Statuses are 32-bit: 0 done,
// 1 failed. A karvex::Error that escapes a member reaches the host as a failed call.
//
// A control lives until its own call returns. A host that may release a control while one of
// its members runs (from a message-loop turn the member gives) owns it by std::shared_ptr: the
// members that turn the loop hold the control (and the Scrubber's Execute the Picker it is
// given) until they return, and the release then takes effect as the control's termination.
#ifndef KARVEX_PROVIDERS_IATTACHMENTHOLDER_H_
#define KARVEX_PROVIDERS_IATTACHMENTHOLDER_H_

#include <cstdint>
#include <memory>
#include <string>

namespace karvex {

// The MIME type of every attachment the controls hand over.
inline constexpr char kAttachmentMIMEType[] = "application/x-zip-compressed";

class IAttachmentHolder : public std::enable_shared_from_this<IAttachmentHolder> {
 public:
  // Full path of the attachment file, built at the first read; empty when there is nothing to
  // attach.
  virtual std::string Filename() = 0;
  // Always "application/x-zip-compressed".
  virtual std::string MIMEType() = 0;
  // The chosen company's file pattern (folder + "*." + ID), empty before a company is chosen.
  virtual std::string Description() = 0;
  // Chooses or takes over the company. `AttachmentHolder` is the host's object: unused by the
  // Picker, the Picker whose company is to be scrubbed for the Scrubber.
  virtual int32_t Execute(IAttachmentHolder* AttachmentHolder,
                          const std::string& aIncomingParam) = 0;
  // Chooses the company named by "folder|ID" without a dialog: 0 chosen, 1 none.
  virtual int32_t GetDefaultPick(const std::string& aIncomingParam) = 0;
  // Data type 0 asks for the system data file in the archive; others do nothing. Always 0.
  virtual int32_t AddData(int32_t DataType) = 0;

  // Releasing the control is its termination; it never throws. Declared after the members so
  // that they keep the first slots.
  virtual ~IAttachmentHolder() = default;

  // A reference that keeps the control alive while the caller uses it; null when no
  // std::shared_ptr owns the control (one of the caller's own, or the COM server's, which
  // holds its objects by their reference counts instead).
  std::shared_ptr<IAttachmentHolder> KeepAlive() { return weak_from_this().lock(); }
};

}  // namespace karvex

#endif  // KARVEX_PROVIDERS_IATTACHMENTHOLDER_H_
