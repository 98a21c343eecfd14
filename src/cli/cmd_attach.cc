// karvex attach [FOLDER|ID] [--scrub [--verify]] [--system-data] [-o FILE] [--json]
// [--allow-faults]: the host's whole sequence. A Picker chooses the company (the hint, or the
// selection dialog when there is none), a Scrubber scrubs a copy when asked, AddData(0) asks
// for the system data file, and Filename, MIMEType and Description are read; with --verify
// the scrubbed attachment is searched for the company's confidential values before it is
// handed over. The attachment is copied to FILE before the controls are released, since
// releasing them deletes it.
#include <CLI/CLI.hpp>
#include <cctype>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_paths.h"
#include "cli/command.h"
#include "cli/json_output.h"
#include "cli/progress.h"
#include "cli/rules_file.h"
#include "cli/verify_report.h"
#include "fileutil/modPickandScrub.h"
#include "platform/env.h"
#include "platform/error.h"
#include "platform/system_files.h"
#include "platform/terminal.h"
#include "platform/windows_path.h"
#include "providers/IAttachmentHolder.h"
#include "providers/Picker.h"
#include "providers/Scrubber.h"
#include "providers/attachment_archive.h"
#include "providers/create_control.h"
#include "scrub/modKQScrub.h"
#include "selection/picker_view.h"

namespace karvex::cli {
namespace {

struct AttachArgs {
  std::string hint;
  bool scrub = false;
  bool system_data = false;
  std::string output;
  bool json = false;
  bool allow_faults = false;
  bool verify = false;
};

// FILE as a Windows path, checked before any work is done: it is a folder, or a file in a
// folder that exists. Empty when no FILE was given.
std::string CheckedOutput(const std::string& output) {
  if (output.empty()) return {};
  Env* env = CurrentEnv();
  const std::string path = ToWindowsPath(output);
  if (env->FolderExists(path)) return path;
  // A trailing slash says FILE is meant as a folder; a file of that name is not what was asked.
  if (output.back() == '/' || output.back() == '\\') {
    throw UsageError("the folder " + output + " does not exist");
  }
  const size_t cut = path.find_last_of('\\');
  const std::string folder = cut == std::string::npos ? path : path.substr(0, cut + 1);
  if (!env->FolderExists(folder)) {
    throw UsageError("the folder of " + output + " does not exist");
  }
  return path;
}

// Where the attachment goes: FILE, a file of its own name in FILE when FILE is a folder, or
// its own name in the current folder.
std::string OutputPath(const std::string& output, const std::string& attachment) {
  Env* env = CurrentEnv();
  if (output.empty()) return env->CurrentFolder() + FileNameOf(attachment);
  if (!env->FolderExists(output)) return output;
  return (output.back() == '\\' ? output : output + "\\") + FileNameOf(attachment);
}

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// FILE may not be one of the chosen company's files ("*." + ID in its folder, as the
// Description names them): the attachment would take the place of the original data.
// `description` is the chosen company's Description; `output` is FILE as CheckedOutput gave it.
void RefuseCompanyFile(const std::string& output, const std::string& description) {
  Env* env = CurrentEnv();
  const size_t star = description.rfind("*.");
  if (output.empty() || star == std::string::npos || env->FolderExists(output)) return;
  const size_t cut = output.find_last_of('\\');
  if (cut == std::string::npos) return;
  const std::string name = output.substr(cut + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos ||
      !SameTextIgnoringCase(std::string_view(name).substr(dot + 1),
                            std::string_view(description).substr(star + 2))) {
    return;
  }
  if (env->HostPath(NormaliseFolder(output.substr(0, cut + 1))) ==
      env->HostPath(description.substr(0, star))) {
    throw UsageError(ForDisplay(output) + " names a data file of the company being attached (" +
                     ShowText(description) + "); give another FILE");
  }
}

// FILE may not be a file of the chosen company's folder under another name either: a link to
// one, or a second name (a hard link) of one. The delivery would not write through it, but a
// FILE that is the company's data is not where an attachment goes. `output` is where the
// attachment is to be written (a file, not a folder).
void RefuseNameOfCompanyFile(const std::string& output, const std::string& description) {
  Env* env = CurrentEnv();
  const size_t star = description.rfind("*.");
  if (output.empty() || star == std::string::npos || !env->PathExists(output) ||
      env->FolderExists(output)) {
    return;
  }
  const std::string company_folder = description.substr(0, star);
  std::vector<std::string> names;
  try {
    names = env->ListFiles(company_folder + "*.*");
  } catch (const Error&) {
    return;  // the company's folder cannot be listed: nothing of it can be overwritten either
  }
  for (const std::string& name : names) {
    if (env->SameFile(output, company_folder + name)) {
      throw UsageError(ForDisplay(output) + " is " + ForDisplay(company_folder + name) +
                       " of the company's folder under another name; give another FILE");
    }
  }
}

// The attachment never goes into the company's folder, under any name: it is the original
// data, which the command must not change. `output` is FILE as CheckedOutput gave it (empty:
// the current folder).
void RefuseCompanyFolder(const std::string& output, const std::string& description) {
  Env* env = CurrentEnv();
  const size_t star = description.rfind("*.");
  if (star == std::string::npos) return;
  std::string folder;
  if (output.empty()) {
    folder = env->CurrentFolder();
  } else if (env->FolderExists(output)) {
    folder = output;
  } else {
    folder = output.substr(0, output.find_last_of('\\') + 1);
  }
  const std::string company_folder = description.substr(0, star);
  const std::string host = env->HostPath(NormaliseFolder(folder));
  const std::string company_host = env->HostPath(company_folder);
  std::error_code ec;
  if (host == company_host || std::filesystem::equivalent(host, company_host, ec)) {
    const std::string what = output.empty() ? "the current folder" : ForDisplay(output);
    throw UsageError("the attachment would be written into the company's own folder " +
                     ForDisplay(company_folder) + " (" + what +
                     "); give -o FILE outside it");
  }
}

// True when two Windows paths name the same file, by name or as two names of one file.
bool SameFile(const std::string& a, const std::string& b) {
  Env* env = CurrentEnv();
  return env->HostPath(a) == env->HostPath(b) || env->SameFile(a, b);
}

class Attach {
 public:
  explicit Attach(const AttachArgs& args) : args_(args) {}

  // With --json, a failure that ends the command by an error (a usage error, a file that
  // cannot be written) also prints its object, so that a script always gets one.
  //
  // The controls make work folders and archives that hold copies of the company (a choice
  // from a backup folder unpacks it too): an interrupt stops the step under way, the controls
  // are released, which removes what they made, and only then is the signal raised again
  // (when `interrupts` ends, after everything RunSteps held).
  int Run() {
    HeldInterrupts interrupts;
    try {
      const int status = RunSteps();
      if (HeldInterrupts::Pending()) SayInterrupted();
      return status;
    } catch (const std::exception& e) {
      if (HeldInterrupts::Pending()) {
        SayInterrupted();
        return kExitFailed;
      }
      const bool usage = dynamic_cast<const UsageError*>(&e) != nullptr;
      PrintFailureObject(usage ? kExitUsage : kExitFailed, e.what());
      throw;
    }
  }

 private:
  int RunSteps() {
    if (args_.verify && !args_.scrub) {
      throw UsageError("--verify checks a scrubbed attachment: give --scrub too");
    }
    const std::string output_arg = CheckedOutput(args_.output);
    if (const std::optional<int> failed = CheckSystemData()) return *failed;
    std::unique_ptr<IAttachmentHolder> picker = CreateControl(kPickerProgID);
    if (const std::optional<int> failed = Choose(*picker)) return *failed;
    if (HeldInterrupts::Pending()) return kExitFailed;
    RefuseCompanyFile(output_arg, picker->Description());
    RefuseCompanyFolder(output_arg, picker->Description());
    RefuseNameOfCompanyFile(output_arg, picker->Description());

    Progress progress(Progress::TerminalWanted());
    std::unique_ptr<IAttachmentHolder> scrubber;
    if (args_.scrub) {
      scrubber = CreateControl(kScrubberProgID);
      // The Scrubber itself refuses to pack a copy whose scrub reported a fault.
      if (auto* control = dynamic_cast<Scrubber*>(scrubber.get()); control && args_.allow_faults) {
        control->set_attach_after_fault(true);
      }
      if (const std::optional<int> failed = Scrub(*picker, *scrubber, progress)) return *failed;
    }
    IAttachmentHolder& attached = scrubber ? *scrubber : *picker;
    if (args_.system_data) attached.AddData(0);

    progress.Phase("Packing");
    const std::string filename = attached.Filename();
    progress.EndPhase();
    if (HeldInterrupts::Pending()) return kExitFailed;
    if (filename.empty()) return Failed("nothing to attach");
    if (args_.verify) {
      progress.Phase("Verifying");
      const std::optional<int> failed = Verify(*picker, filename);
      progress.EndPhase();
      if (failed) return *failed;
    }
    const std::string mime = attached.MIMEType();
    const std::string description = attached.Description();
    const std::string output = OutputPath(output_arg, filename);
    // The attachment's own name in a folder FILE (or the current folder) is known only now.
    RefuseNameOfCompanyFile(output, picker->Description());
    if (HeldInterrupts::Pending()) return kExitFailed;
    Deliver(filename, output, picker, scrubber);
    delivered_ = output;
    Report(filename, output, mime, description);
    return kExitOk;
  }

  // The line of an interrupted run, said once the controls are released: what it left. A run
  // that has already said why it failed says no more; one that has reported its attachment
  // prints no second JSON object.
  void SayInterrupted() {
    if (failure_said_) return;
    if (delivered_.empty()) {
      Failed("interrupted, nothing attached");
    } else {
      Fail(kExitFailed, "interrupted, " + ForDisplay(delivered_) + " is complete");
    }
  }

  // Asked for, the system data file must be there: the scrubbed copy would otherwise go
  // without it unsaid. A failure's exit status, or nothing.
  std::optional<int> CheckSystemData() {
    if (!args_.system_data) return std::nullopt;
    const std::string system_data = ComponentFolderNormalised() + kSystemDataFileName;
    if (!CurrentEnv()->PathExists(system_data)) {
      return Failed("there is no system data file " + ForDisplay(system_data));
    }
    return std::nullopt;
  }

  // Has the Scrubber scrub a copy of the Picker's company; a failure's exit status, or nothing
  // when there is a scrubbed copy to attach (with --allow-faults also one the scrub reported a
  // fault for).
  std::optional<int> Scrub(IAttachmentHolder& picker, IAttachmentHolder& scrubber,
                           Progress& progress) {
    progress.Phase("Scrubbing");
    const int32_t status = scrubber.Execute(&picker, "");
    progress.EndPhase();
    if (HeldInterrupts::Pending()) return kExitFailed;
    if (status == 0) return std::nullopt;
    const std::string reason = PrintableText(DriverReason());
    // Without a work folder there is no scrubbed copy at all (it could not be filled):
    // nothing can be attached, --allow-faults or not.
    const auto* scrubbing = dynamic_cast<const Scrubber*>(&scrubber);
    if (scrubbing != nullptr && scrubbing->work_folder().empty()) {
      return Failed("nothing attached: " + reason);
    }
    if (!args_.allow_faults) {
      return Failed("the scrub reported a fault, nothing attached: " + reason +
                    " (--allow-faults attaches it anyway)");
    }
    Warn("the scrub reported a fault, attached anyway: " + DriverReason());
    return std::nullopt;
  }

  // Copies the attachment `filename` to `output`; a file already at `output` is replaced only
  // by a whole copy, and stays as it was when the copy fails. When they are the same file (the
  // current folder is the temporary folder), releasing the controls would delete it: a copy is
  // kept beside it, the controls are released, and the copy is put back unless the settings
  // kept the attachment.
  static void Deliver(const std::string& filename, const std::string& output,
                      std::unique_ptr<IAttachmentHolder>& picker,
                      std::unique_ptr<IAttachmentHolder>& scrubber) {
    Env* env = CurrentEnv();
    if (!SameFile(filename, output)) {
      env->CopyFile(filename, output);
      return;
    }
    // The copy's name in the temporary folder is taken only by creating it: never one that a
    // leftover, another run or a planted link holds.
    std::string staged;
    constexpr int kStagedNames = 100;
    for (int n = 1; staged.empty(); ++n) {
      const std::string candidate = output + ".kxcopy" + (n > 1 ? std::to_string(n) : "");
      try {
        env->OpenFile(candidate, FileAccess::kCreateNew);
        staged = candidate;
      } catch (const Error& e) {
        if (e.kind() != ErrorKind::kAlreadyExists || n == kStagedNames) throw;
      }
    }
    env->CopyFile(filename, staged);
    scrubber.reset();
    picker.reset();
    if (env->PathExists(output)) {
      env->RemoveFile(staged);
    } else {
      env->RenameFile(staged, output);
    }
  }

  // The leak check of the scrubbed attachment against the chosen company: a failure's exit
  // status when it holds a confidential value (unless --allow-faults), nothing otherwise.
  std::optional<int> Verify(const IAttachmentHolder& picker, const std::string& attachment) {
    const auto& chosen = dynamic_cast<const Picker&>(picker);
    const VerifyRequest request{attachment, false, chosen.aPath, chosen.aID, RulesFilePath("")};
    VerifyOutcome outcome = RunLeakCheck(request, nullptr);
    verify_report_ = outcome.json;
    if (outcome.clean) return std::nullopt;
    const nlohmann::json& hits = outcome.json["hits"];
    const nlohmann::json& hit = hits[0];
    const std::string what = "the scrubbed attachment holds confidential values (" +
                             std::to_string(hits.size()) + " hits; the first: " +
                             hit["file"].get<std::string>() + " record " +
                             std::to_string(hit["record"].get<uint64_t>()) + " " +
                             hit["field"].get<std::string>() + " in " +
                             hit["found_in"].get<std::string>() + " at offset " +
                             std::to_string(hit["offset"].get<uint64_t>()) + ")";
    if (!args_.allow_faults) {
      return Failed(what + ", nothing attached (karvex verify lists every hit; --allow-faults "
                           "attaches it anyway)");
    }
    Warn(what + ", attached anyway");
    return std::nullopt;
  }

  // Has the Picker choose the company; a failure's exit status, or nothing when one is chosen.
  std::optional<int> Choose(IAttachmentHolder& picker) {
    if (!args_.hint.empty()) {
      const PickHint hint = ParsePickHint(args_.hint);
      const std::string folder = NormaliseFolder(hint.folder);
      if (!CurrentEnv()->FolderExists(folder)) {
        return Failed("the folder " + ForDisplay(hint.folder) + " does not exist");
      }
      if (picker.GetDefaultPick(hint.ToParam()) != 0) {
        return Failed("no company " + ShowText(hint.id) + " in " + ForDisplay(folder));
      }
      return std::nullopt;
    }
    if (!CurrentEnv()->DisplayReachable()) {
      throw UsageError("no display to show the selection dialog on: give FOLDER|ID");
    }
    try {
      RequirePickerView();
    } catch (const Error& e) {
      return Failed("cannot show the selection dialog (" + std::string(e.what()) +
                    "): give FOLDER|ID");
    }
    if (picker.Execute(nullptr, "") != 0) return Failed("the selection dialog failed");
    if (picker.Description().empty()) return Failed("no company was chosen");
    return std::nullopt;
  }

  int Failed(const std::string& message) {
    failure_said_ = true;
    PrintFailureObject(kExitFailed, message);
    return Fail(kExitFailed, message);
  }

  void PrintFailureObject(int status, std::string_view message) {
    if (!args_.json) return;
    PrintJson(nlohmann::json{{"status", status}, {"error", std::string(message)}});
  }

  void Report(const std::string& filename, const std::string& output, const std::string& mime,
              const std::string& description) {
    if (args_.json) {
      nlohmann::json report = {{"status", kExitOk},
                                     {"filename", ShowText(filename)},
                                     {"path", ForDisplay(output)},
                                     {"mime", ShowText(mime)},
                                     {"description", ShowText(description)}};
      if (!verify_report_.is_null()) report["verify"] = verify_report_;
      PrintJson(report);
      return;
    }
    std::printf("%s\n%s\n%s\n", ForDisplay(output).c_str(), ShowText(mime).c_str(),
                ShowText(description).c_str());
  }

  const AttachArgs& args_;
  nlohmann::json verify_report_;  // the leak check's report, with --verify
  std::string delivered_;         // FILE, once the attachment is complete there
  bool failure_said_ = false;
};

const Registrar kAttach{Command{[](CLI::App& app, Runner& run) {
  auto args = std::make_shared<AttachArgs>();
  CLI::App* sub =
      app.add_subcommand("attach", "attach a company, plain or scrubbed, as the support tool does");
  sub->add_option("FOLDER|ID", args->hint,
                  "the company's folder and ID, joined by \"|\"; without it the selection "
                  "dialog asks");
  sub->add_flag("--scrub", args->scrub, "attach a scrubbed copy");
  sub->add_flag("--system-data", args->system_data, "add the system data file SYSINFO.DAT");
  sub->add_option("-o,--output", args->output,
                  "where to put the attachment (default: its own name in the current folder)");
  sub->add_flag("--json", args->json, "print the result as one JSON object");
  sub->add_flag("--allow-faults", args->allow_faults,
                "attach a scrubbed copy even when the scrub reported a fault (it may hold "
                "confidential data)");
  sub->add_flag("--verify", args->verify,
                "check the scrubbed attachment for every confidential value of the company "
                "before it is handed over (with --scrub)");
  run = [args] { return RunCommand([&] { return Attach(*args).Run(); }); };
  return sub;
}}};

}  // namespace
}  // namespace karvex::cli
