// The scrub driver: loads the rules, refuses data older than 1998, then hands every file of
// the copied company folder, by its base name, to its scrubber, deletes it or leaves it.
//
// The base name is the file name up to its first dot, in upper case; a name without a dot is
// its own base name (so a file "CUST" is scrubbed like "CUST.001").
//
// A folder that cannot be listed, or an unset ScrubFolder, is a failure with a message: an
// empty walk must not pass for a scrubbed folder, and an empty folder name must not turn into
// the current folder.
#include "driver/scrub_driver.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "datafiles/company_record.h"
#include "datafiles/datafiles.h"
#include "platform/coding.h"
#include "platform/cp1252.h"
#include "platform/env.h"
#include "platform/error.h"
#include "platform/wildcard.h"
#include "scrub/modKQScrub.h"

namespace karvex {
namespace {

constexpr int64_t kOldestVersion = 1998 * company_record::kVersionScale;
constexpr int64_t kNewerBanksVersion = 2000 * company_record::kVersionScale;

constexpr FileDispatch kDeleteIt{FileAction::kDelete, nullptr};
constexpr FileDispatch kLeaveIt{FileAction::kLeave, nullptr};

template <const RecordLayout& kLayout>
FileDispatch ScrubWith(int64_t) {
  return {FileAction::kScrub, &kLayout};
}

FileDispatch DeleteIt(int64_t) { return kDeleteIt; }

// The bank record grew in 2000; the full version decides (1999.5 is the older layout).
FileDispatch Banks(int64_t version) {
  return {FileAction::kScrub,
          version >= kNewerBanksVersion ? &kBanksNewerLayout : &kBanksOlderLayout};
}

struct DispatchRow {
  // The row's test: the base names and "*" / "?" patterns it takes, separated by spaces.
  std::string_view names;
  FileDispatch (*choose)(int64_t company_version);
};

std::vector<std::string_view> SplitNames(std::string_view names) {
  std::vector<std::string_view> out;
  for (size_t at = 0; at < names.size();) {
    const size_t end = std::min(names.find(' ', at), names.size());
    out.push_back(names.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

bool Passes(const DispatchRow& row, std::string_view base) {
  for (std::string_view name : SplitNames(row.names)) {
    if (LikeMatch(name, base)) return true;
  }
  return false;
}

// Tried from top to bottom; the first row whose test the base name passes decides. A name
// that passes none is left as it is. "SUTA" comes before "SU*", so "SU*" deletes every other
// name beginning with "SU".
constexpr DispatchRow kDispatch[] = {
    {"ADRDAT", ScrubWith<kDepreciationLayout>},
    {"AORDER ORDER", ScrubWith<kOrderLayout>},
    {"COMPANY", ScrubWith<kCompanyLayout>},
    {"CUST", ScrubWith<kCustLayout>},
    {"CUSTX CWBILL KXTCBIN PWBILL", DeleteIt},
    {"CUSTNOTE", ScrubWith<kCustNoteLayout>},
    {"CUSTSHP", ScrubWith<kCustShipLayout>},
    {"EMPL", ScrubWith<kEmplLayout>},
    {"KXBANKS", Banks},
    {"POHDR", ScrubWith<kPOHeaderLayout>},
    {"RCVHDR", ScrubWith<kRcvHeaderLayout>},
    {"VENDOR", ScrubWith<kVendorLayout>},
    {"SUTA", ScrubWith<kSUTALayout>},
    {"STDAT OTDAT", ScrubWith<kSTOTLayout>},
    {"LTDAT", ScrubWith<kLTLayout>},
    {"TEXT* SU* KXSU* ??RATES ??INFO", DeleteIt},
    {"PR0* PR1*", ScrubWith<kPREFTLayout>},
};

// True when some rule names a field of a layout the driver scrubs with. A layout that takes
// only the rules written for its files (the orders) counts only for a rule whose file name
// the driver gives that layout.
bool AnyRuleReachesAField(const std::vector<ScrubRule>& rules) {
  std::unordered_set<std::string> any_file;  // field names, upper case
  std::unordered_map<const RecordLayout*, std::unordered_set<std::string>> own_files_only;
  for (const ScrubbedLayout& scrubbed : ScrubbedLayouts()) {
    const RecordLayout& layout = *scrubbed.layout;
    auto& names = layout.filter_by_file_name ? own_files_only[&layout] : any_file;
    for (const FieldSpec& field : layout.fields) names.insert(UpperCp1252(field.rule_name));
  }
  for (const ScrubRule& rule : rules) {
    const std::string field = UpperCp1252(rule.FieldName);
    if (any_file.count(field) != 0) return true;
    if (own_files_only.empty()) continue;
    const std::string base = UpperCp1252(rule.FileBaseName);
    for (const int64_t version : {kOldestVersion, kNewerBanksVersion}) {
      const auto it = own_files_only.find(DispatchFor(base, version).layout);
      if (it != own_files_only.end() && it->second.count(field) != 0) return true;
    }
  }
  return false;
}

bool Delete(ScrubEngineState& engine, const std::string& path) {
  try {
    CurrentEnv()->RemoveFile(path);
    return true;
  } catch (const Error&) {
    engine.ScrubErrorText = "Error deleting file " + path;
    return false;
  }
}

bool ListOrFail(ScrubEngineState& engine, const std::string& pattern,
                std::vector<std::string>& names) {
  ErrorTrap trap;
  if (trap.Run([&] { names = CurrentEnv()->ListFiles(pattern); })) return true;
  engine.ScrubErrorText = "Error listing files " + pattern + ": " + trap.pending()->what();
  return false;
}

}  // namespace

std::string DataFileBaseName(std::string_view file_name) {
  return UpperCp1252(file_name.substr(0, file_name.find('.')));
}

FileDispatch DispatchFor(std::string_view base_name, int64_t company_version) {
  for (const DispatchRow& row : kDispatch) {
    if (Passes(row, base_name)) return row.choose(company_version);
  }
  return kLeaveIt;
}

std::vector<ScrubbedLayout> ScrubbedLayouts() {
  std::vector<ScrubbedLayout> layouts;
  for (const DispatchRow& row : kDispatch) {
    for (const int64_t version : {kOldestVersion, kNewerBanksVersion}) {
      const FileDispatch d = row.choose(version);
      if (d.action != FileAction::kScrub) continue;
      bool seen = false;
      for (const ScrubbedLayout& l : layouts) seen = seen || l.layout == d.layout;
      if (seen) continue;
      layouts.push_back({SplitNames(row.names), d.layout, version});
    }
  }
  return layouts;
}

int64_t ReadCompanyVersion(const std::string& path) {
  unsigned char bytes[company_record::kVersion.width] = {};
  ErrorTrap trap;
  trap.Run([&] {
    std::unique_ptr<File> file = CurrentEnv()->OpenFile(path, FileAccess::kRead);
    file->ReadAt(company_record::kVersion.offset, bytes, sizeof bytes);
  });
  if (trap.has_pending()) return 0;
  return static_cast<int64_t>(DecodeFixed64(bytes));
}

namespace {

// What the scrub checks before its walk: the rules load, and reach a field.
bool RulesReady() {
  ScrubEngineState& engine = ScrubEngine();
  // A rules file that cannot be read or is malformed ends the run as an error towards the
  // caller; its reason is also the engine's last failure, so that no caller has to guess it.
  try {
    if (!LoadScrubRules()) return false;
  } catch (const std::exception& e) {
    engine.ScrubErrorText = e.what();
    throw;
  }
  // Rules that reach no field would leave the copy as it was: that is no scrub.
  if (!AnyRuleReachesAField(engine.Rules)) {
    engine.ScrubErrorText = "No rule of the " + std::to_string(engine.Rules.size()) + " in " +
                            ScrubRulesPath() +
                            " names a field of any data file; nothing would be scrubbed.";
    return false;
  }
  return true;
}

// Takes the company's version from its company record file and refuses data older than 1998.
bool VersionReady(const std::string& company_file) {
  ScrubEngineState& engine = ScrubEngine();
  engine.CompanyVersion = ReadCompanyVersion(company_file);
  if (engine.CompanyVersion < kOldestVersion) {
    engine.ScrubErrorText = "Unable to scrub files with a version earlier then 1998.";
    return false;
  }
  return true;
}

}  // namespace

bool ReadyToScrubWhileCopying(const std::string& company_file) {
  bool ready = false;
  ErrorTrap().Run(
      [&] { ready = RulesReady() && (company_file.empty() || VersionReady(company_file)); });
  return ready;
}

bool ScrubCompanyFolder() {
  const ScrubRun run;
  if (run.refused()) return false;
  ScrubEngineState& engine = ScrubEngine();
  if (!RulesReady()) return false;
  const std::string folder = engine.ScrubFolder;
  // An unset folder would make every path below relative to the current folder.
  if (folder.empty()) {
    engine.ScrubErrorText = "No folder to scrub.";
    return false;
  }

  std::vector<std::string> company;
  if (!ListOrFail(engine, folder + "COMPANY.*", company)) return false;
  if (!company.empty() && !VersionReady(folder + company.front())) return false;

  std::vector<std::string> names;
  if (!ListOrFail(engine, folder + "*.*", names)) return false;
  // The progress counts the bytes of the files to be scrubbed, which their scrubs report.
  uint64_t scrub_bytes = 0;
  for (const std::string& name : names) {
    ErrorTrap().Run([&] {
      if (DispatchFor(DataFileBaseName(name), engine.CompanyVersion).action == FileAction::kScrub) {
        scrub_bytes += CurrentEnv()->GetFileSize(folder + name);
      }
    });
  }
  CurrentEnv()->StartWork("Scrubbing", scrub_bytes);
  bool failed = false;
  ErrorTrap trap;
  for (const std::string& name : names) {
    trap.Clear();
    const std::string base = DataFileBaseName(name);
    const std::string path = folder + name;
    bool result = true;
    trap.Run([&] {
      const FileDispatch dispatch = DispatchFor(base, engine.CompanyVersion);
      switch (dispatch.action) {
        case FileAction::kScrub:
          result = ScrubRecordFile(path, *dispatch.layout, base);
          break;
        case FileAction::kDelete:
          result = Delete(engine, path);
          break;
        case FileAction::kLeave:
          break;
      }
    });
    if (trap.has_pending()) {
      engine.ScrubErrorText = "Error scrubbing file " + path + ": " + trap.pending()->what();
    }
    if (trap.has_pending() || !result) failed = true;
  }
  return !failed;
}

}  // namespace karvex
