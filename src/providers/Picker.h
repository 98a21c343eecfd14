// Picker: the attachment provider that sends a company's data files as they are. The host has
// it choose a company (GetDefaultPick with "folder|ID", or Execute through the company
// selection dialog), optionally asks for the system data file (AddData(0)), and reads Filename:
// the company's files are then packed into one password-protected ZIP archive in the temporary
// folder, named temporary folder + "KXACT" + aID + ".CMP". A Scrubber may take the chosen
// company, and the archive, over (Scrubber.h).
//
// The six properties are the AttachmentProperties fields, which the selection dialog writes
// through. Releasing the control deletes its archive, or keeps it when the setting
// "SaveScrubFile" of section "Debug" is "True".
#ifndef KARVEX_PROVIDERS_PICKER_H_
#define KARVEX_PROVIDERS_PICKER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "providers/IAttachmentHolder.h"
#include "selection/attachment_properties.h"

namespace karvex {

inline constexpr char kPickerProgID[] = "Karvex.Picker";

class Picker : public IAttachmentHolder, public AttachmentProperties {
 public:
  Picker() = default;
  ~Picker() override;
  Picker(const Picker&) = delete;
  Picker& operator=(const Picker&) = delete;

  std::string Filename() override {
    const std::shared_ptr<IAttachmentHolder> held = KeepAlive();
    return IAttachmentHolder_Filename();
  }
  std::string MIMEType() override { return IAttachmentHolder_MIMEType(); }
  std::string Description() override { return IAttachmentHolder_Description(); }
  int32_t Execute(IAttachmentHolder* AttachmentHolder, const std::string& aIncomingParam) override {
    const std::shared_ptr<IAttachmentHolder> held = KeepAlive();
    return IAttachmentHolder_Execute(AttachmentHolder, aIncomingParam);
  }
  int32_t GetDefaultPick(const std::string& aIncomingParam) override {
    const std::shared_ptr<IAttachmentHolder> held = KeepAlive();
    return IAttachmentHolder_GetDefaultPick(aIncomingParam);
  }
  int32_t AddData(int32_t DataType) override { return IAttachmentHolder_AddData(DataType); }

  // Whether the system data file goes into the archive (AddData(0); Execute clears it).
  bool system_data_requested() const { return SystemDataRequested; }

 private:
  // Builds the archive when it has not been built. Throws when the build fails, also when a
  // company file could not be read: an incomplete archive is never attached.
  void BuildArchive();
  // After a new choice: an archive built of the company chosen before (`chosen_path`,
  // `chosen_id`) is deleted when another company is chosen now, so that Filename never hands
  // over one company's data under another's name. Choosing the same company keeps it.
  void DiscardArchiveOfAnotherCompany(const std::string& chosen_path, const std::string& chosen_id);
  // AddData(0) without a company: the archive holds the system data file only.
  bool SystemDataOnly() const { return SystemDataRequested && aID == "DAT"; }

  std::string IAttachmentHolder_Filename();
  std::string IAttachmentHolder_MIMEType();
  std::string IAttachmentHolder_Description();
  int32_t IAttachmentHolder_Execute(IAttachmentHolder* AttachmentHolder,
                                    const std::string& aIncomingParam);
  int32_t IAttachmentHolder_GetDefaultPick(const std::string& aIncomingParam);
  int32_t IAttachmentHolder_AddData(int32_t DataType);

  bool SystemDataRequested = false;
};

}  // namespace karvex

#endif  // KARVEX_PROVIDERS_PICKER_H_
