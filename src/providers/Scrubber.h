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
// files it put there (and the folder only when it created it and it is empty). A file that
// still cannot be read makes Filename fail: an archive without it is never handed over.
//
// After an Execute that reported a fault (status 1) but left a copy, Filename fails with the
// scrub's reason: the copy may still hold confidential data. The setting "AttachAfterFault" of
// section "Scrub" set to "True" (exactly so), or set_attach_after_fault, lets it be attached
// anyway.
#ifndef KARVEX_PROVIDERS_SCRUBBER_H_
#define KARVEX_PROVIDERS_SCRUBBER_H_

#include <cstdint>
#include <memory>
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

  // Throws kInvalidArgument while this control's Execute runs (a host's message handler
  // asking from a turn of the scrub): the work folder is not scrubbed yet.
  std::string Filename() override {
    const std::shared_ptr<IAttachmentHolder> held = KeepAlive();
    RefuseWhileScrubbing();
    return IAttachmentHolder_Filename();
  }
  std::string MIMEType() override { return IAttachmentHolder_MIMEType(); }
  std::string Description() override { return IAttachmentHolder_Description(); }
  // Throws kInvalidArgument when `AttachmentHolder` is not a Picker. Returns 1 and changes
  // nothing of this control or the Picker when a scrub is running on the calling thread (a
  // host's message handler calling it from a turn of that scrub: see ScrubRun).
  int32_t Execute(IAttachmentHolder* AttachmentHolder, const std::string& aIncomingParam) override {
    const std::shared_ptr<IAttachmentHolder> held = KeepAlive();
    return ExecuteAndKeepStatus(AttachmentHolder, aIncomingParam);
  }
  int32_t GetDefaultPick(const std::string& aIncomingParam) override {
    return IAttachmentHolder_GetDefaultPick(aIncomingParam);
  }
  int32_t AddData(int32_t DataType) override { return IAttachmentHolder_AddData(DataType); }

  bool system_data_requested() const { return SystemDataRequested; }
  // The work folder, ending in a backslash; empty when there is none.
  const std::string& work_folder() const { return WorkFolder; }
  // For this control alone, what "AttachAfterFault" of section "Scrub" being "True" does: a
  // copy whose scrub reported a fault is attached anyway (it may hold confidential data).
  void set_attach_after_fault(bool attach) { attach_after_fault_ = attach; }

 private:
  std::string IAttachmentHolder_Filename();
  std::string IAttachmentHolder_MIMEType();
  std::string IAttachmentHolder_Description();
  int32_t IAttachmentHolder_Execute(IAttachmentHolder* AttachmentHolder,
                                    const std::string& aIncomingParam);
  int32_t IAttachmentHolder_GetDefaultPick(const std::string& aIncomingParam);
  int32_t IAttachmentHolder_AddData(int32_t DataType);

  // IAttachmentHolder_Execute, keeping its outcome for Filename: the reason of a status of 1
  // (or of an error that ended a call that had a Picker), nothing after a status of 0.
  int32_t ExecuteAndKeepStatus(IAttachmentHolder* AttachmentHolder,
                               const std::string& aIncomingParam);
  // Whether a copy whose scrub reported a fault may be attached.
  bool AttachAfterFault() const;

  // Fill the work folder from the Picker's archive (which this control takes over and
  // deletes) or from the company folder. False, with the reason in the engine's
  // ScrubErrorText, when a file could not be unpacked or copied. In a first Execute
  // (`tolerant` false) an unpack error reaches the host instead. The copy from the company
  // folder scrubs as it copies where the scrub can start, and then sets `scrubbed` to the
  // scrub's result; it is left empty when the copy is still to be scrubbed.
  bool UnpackPickerArchive(Picker& picker, bool tolerant);
  bool CopyCompanyFiles(std::optional<bool>& scrubbed);
  // Builds the archive from the work folder, with the one retry from the fallback folder.
  // Throws, and owns no archive, when a file named for it still cannot be read.
  void BuildArchive();
  // Runs one build; returns the compression control's status, and the files it could not read
  // in `unreadable`.
  int32_t BuildOnce(std::vector<std::string>& unreadable, std::optional<Error>& reason);
  // Moves the work folder's files to the fallback folder, the `unreadable` ones first; false,
  // with the work folder kept as it was, when that would overwrite or mix with files that are
  // not this control's, when the folder cannot be made, or when a copy fails or one of the
  // `unreadable` files is not there to copy (the retry would then leave it out unsaid).
  bool MoveToFallbackFolder(const std::vector<std::string>& unreadable);
  // With [Scrub] VerifyAttachment=True: the leak check of the archive just built; a leak
  // removes it and fails the call.
  void CheckBuiltArchive();
  // Deletes the files this control copied to the fallback folder, and the folder when this
  // control created it (and it is empty). Never throws.
  void AbandonFallbackFolder() noexcept;
  // Deletes the work folder: all of it when this control created it, only this control's
  // copies when it is the fallback folder. Never throws.
  void RemoveWorkFolder() noexcept;

  void RefuseWhileScrubbing() const;

  bool SystemDataRequested = false;
  std::string WorkFolder;
  // The reason the last Execute reported a fault; empty after one that reported none.
  std::optional<std::string> scrub_fault_;
  bool attach_after_fault_ = false;
  bool scrubbing_ = false;  // while Execute runs
  // While WorkFolder is the fallback folder: the files this control copied there, and whether
  // it created the folder.
  std::vector<std::string> fallback_files_;
  bool fallback_folder_created_ = false;
};

}  // namespace karvex

#endif  // KARVEX_PROVIDERS_SCRUBBER_H_
