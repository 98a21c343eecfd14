// Scrubber: the attachment provider that sends a scrubbed copy of a company. The host first has
// a Picker choose the company, then calls Execute with that Picker: the company's files (or
// the Picker's archive, unpacked) go into a fresh work folder in the temporary folder, the
// scrub engine overwrites their confidential fields there, and Filename packs the scrubbed
// copy into this control's own password-protected archive. The original company folder is
// only ever read.
//
// When the archive build reports an unreadable file (status -7), the build is tried once more
// from the fallback work folder "c:\temp\". That folder is shared: this control puts its files
// there only when none of that pattern are there already, and its clean-up removes only the
// files it put there (and the folder only when it created it and it is empty).
#ifndef KARVEX_PROVIDERS_SCRUBBER_H_
#define KARVEX_PROVIDERS_SCRUBBER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "providers/IAttachmentHolder.h"
#include "selection/attachment_properties.h"

namespace karvex {

inline constexpr char kScrubberProgID[] = "Karvex.Scrubber";

// The fallback work folder of a retried archive build.
inline constexpr char kFallbackWorkFolder[] = "c:\\temp\\";

class Picker;

class Scrubber : public IAttachmentHolder, public AttachmentProperties {
 public:
  Scrubber() = default;
  ~Scrubber() override;
  Scrubber(const Scrubber&) = delete;
  Scrubber& operator=(const Scrubber&) = delete;

  std::string Filename() override { return IAttachmentHolder_Filename(); }
  std::string MIMEType() override { return IAttachmentHolder_MIMEType(); }
  std::string Description() override { return IAttachmentHolder_Description(); }
  // Throws kInvalidArgument when `AttachmentHolder` is not a Picker.
  int32_t Execute(IAttachmentHolder* AttachmentHolder, const std::string& aIncomingParam) override {
    return IAttachmentHolder_Execute(AttachmentHolder, aIncomingParam);
  }
  int32_t GetDefaultPick(const std::string& aIncomingParam) override {
    return IAttachmentHolder_GetDefaultPick(aIncomingParam);
  }
  int32_t AddData(int32_t DataType) override { return IAttachmentHolder_AddData(DataType); }

  bool system_data_requested() const { return SystemDataRequested; }
  // The work folder, ending in a backslash; empty when there is none.
  const std::string& work_folder() const { return WorkFolder; }

 private:
  std::string IAttachmentHolder_Filename();
  std::string IAttachmentHolder_MIMEType();
  std::string IAttachmentHolder_Description();
  int32_t IAttachmentHolder_Execute(IAttachmentHolder* AttachmentHolder,
                                    const std::string& aIncomingParam);
  int32_t IAttachmentHolder_GetDefaultPick(const std::string& aIncomingParam);
  int32_t IAttachmentHolder_AddData(int32_t DataType);

  // Fill the work folder from the Picker's archive (which this control takes over and
  // deletes) or from the company folder. False, with the reason in the engine's
  // ScrubErrorText, when a file could not be unpacked or copied. In a first Execute
  // (`tolerant` false) an unpack error reaches the host instead. The copy from the company
  // folder scrubs as it copies where the scrub can start, and then sets `scrubbed` to the
  // scrub's result; it is left empty when the copy is still to be scrubbed.
  bool UnpackPickerArchive(Picker& picker, bool tolerant);
  bool CopyCompanyFiles(std::optional<bool>& scrubbed);
  // Builds the archive from the work folder, with the one retry from the fallback folder.
  void BuildArchive();
  // Runs one build; returns the compression control's status.
  int32_t BuildOnce();
  // Moves the work folder's files to the fallback folder; false, with the work folder kept as
  // it was, when that would overwrite or mix with files that are not this control's, or when
  // the folder cannot be made or a copy fails.
  bool MoveToFallbackFolder();
  void CheckBuiltArchive();
  // Deletes the files this control copied to the fallback folder, and the folder when this
  // control created it (and it is empty). Never throws.
  void AbandonFallbackFolder() noexcept;
  // Deletes the work folder: all of it when this control created it, only this control's
  // copies when it is the fallback folder. Never throws.
  void RemoveWorkFolder() noexcept;

  bool SystemDataRequested = false;
  std::string WorkFolder;
  // While WorkFolder is the fallback folder: the files this control copied there, and whether
  // it created the folder.
  std::vector<std::string> fallback_files_;
  bool fallback_folder_created_ = false;
};

}  // namespace karvex

#endif  // KARVEX_PROVIDERS_SCRUBBER_H_
