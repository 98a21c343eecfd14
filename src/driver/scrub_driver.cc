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

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "datafiles/company_record.h"
#include "datafiles/datafiles.h"
#include "platform/cp1252.h"
#include "platform/env.h"
#include "platform/error.h"
#include "platform/wildcard.h"
#include "scrub/modKQScrub.h"

namespace karvex {
namespace {

constexpr int64_t kOldestVersion = 1998 * company_record::kVersionScale;
constexpr int64_t kNewerBanksVersion = 2000 * company_record::kVersionScale;

std::string BaseName(std::string_view file_name) {
  std::string base(file_name.substr(0, file_name.find('.')));
  for (char& c : base) c = UpperCp1252(c);
  return base;
}

bool IsOneOf(std::string_view base, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) {
    if (base == n) return true;
  }
  return false;
}

bool MatchesOneOf(std::string_view base, std::initializer_list<std::string_view> patterns) {
  for (std::string_view p : patterns) {
    if (LikeMatch(p, base)) return true;
  }
  return false;
}

using Handler = bool (*)(const std::string& path, std::string_view base);

bool Delete(const std::string& path, std::string_view) {
  try {
    CurrentEnv()->RemoveFile(path);
    return true;
  } catch (const Error&) {
    ScrubEngine().ScrubErrorText = "Error deleting file " + path;
    return false;
  }
}

bool Leave(const std::string&, std::string_view) { return true; }

template <bool (*Scrubber)(const std::string&)>
bool Scrub(const std::string& path, std::string_view) {
  return Scrubber(path);
}

bool ScrubOrder(const std::string& path, std::string_view base) {
  return modScrubOrderFile(path, base);
}

// The bank record grew in 2000; the full version decides (1999.5 is the older layout).
bool ScrubBanks(const std::string& path, std::string_view) {
  return ScrubEngine().CompanyVersion >= kNewerBanksVersion ? modScrubBanksFileNewer(path)
                                                            : modScrubBanksFileOlder(path);
}

struct DispatchRow {
  bool (*matches)(std::string_view base);
  Handler handle;
};

// Tried from top to bottom; the first row whose test the base name passes decides.
constexpr DispatchRow kDispatch[] = {
    {[](std::string_view b) { return b == "ADRDAT"; }, Scrub<modScrubDepreciationFile>},
    {[](std::string_view b) {
       return IsOneOf(b, {"AORDER", "ORDER"});
     },
     ScrubOrder},
    {[](std::string_view b) { return b == "COMPANY"; }, Scrub<modScrubCompanyFile>},
    {[](std::string_view b) { return b == "CUST"; }, Scrub<modScrubCustFile>},
    {[](std::string_view b) {
       return IsOneOf(b, {"CUSTX", "CWBILL", "KXTCBIN", "PWBILL"});
     },
     Delete},
    {[](std::string_view b) { return b == "CUSTNOTE"; }, Scrub<modScrubCustNoteFile>},
    {[](std::string_view b) { return b == "CUSTSHP"; }, Scrub<modScrubCustShipFile>},
    {[](std::string_view b) { return b == "EMPL"; }, Scrub<modScrubEmplFile>},
    {[](std::string_view b) { return b == "KXBANKS"; }, ScrubBanks},
    {[](std::string_view b) { return b == "POHDR"; }, Scrub<modScrubPOHeaderFile>},
    {[](std::string_view b) { return b == "RCVHDR"; }, Scrub<modScrubRcvHeaderFile>},
    {[](std::string_view b) { return b == "VENDOR"; }, Scrub<modScrubVendorFile>},
    {[](std::string_view b) { return b == "SUTA"; }, Scrub<modScrubSUTAFile>},
    {[](std::string_view b) {
       return IsOneOf(b, {"STDAT", "OTDAT"});
     },
     Scrub<modScrubSTOTFile>},
    {[](std::string_view b) { return b == "LTDAT"; }, Scrub<modScrubLTFile>},
    {[](std::string_view b) {
       return MatchesOneOf(b, {"TEXT*"}) || (MatchesOneOf(b, {"SU*"}) && b != "SUTA") ||
              MatchesOneOf(b, {"KXSU*", "??RATES", "??INFO"});
     },
     Delete},
    {[](std::string_view b) {
       return MatchesOneOf(b, {"PR0*", "PR1*"});
     },
     Scrub<modScrubPREFTFile>},
    {[](std::string_view) { return true; }, Leave},
};

int64_t DecodeFixed64(const unsigned char* b) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | b[i];
  return static_cast<int64_t>(v);
}

// The version of the company record at byte 0; 0 when the file cannot be read, and the
// version bytes a short file lacks read as 0.
int64_t ReadCompanyVersion(const std::string& path) {
  unsigned char bytes[company_record::kVersion.width] = {};
  ErrorTrap trap;
  trap.Run([&] {
    std::unique_ptr<File> file = CurrentEnv()->OpenFile(path, FileAccess::kRead);
    file->ReadAt(company_record::kVersion.offset, bytes, sizeof bytes);
  });
  if (trap.has_pending()) return 0;
  return DecodeFixed64(bytes);
}

bool ListOrFail(const std::string& pattern, std::vector<std::string>& names) {
  ErrorTrap trap;
  if (trap.Run([&] { names = CurrentEnv()->ListFiles(pattern); })) return true;
  ScrubEngine().ScrubErrorText = "Error listing files " + pattern + ": " + trap.pending()->what();
  return false;
}

}  // namespace

bool ScrubCompanyFolder() {
  if (!LoadScrubRules()) return false;
  ScrubEngineState& engine = ScrubEngine();
  const std::string folder = engine.ScrubFolder;
  // An unset folder would make every path below relative to the current folder.
  if (folder.empty()) {
    engine.ScrubErrorText = "No folder to scrub.";
    return false;
  }

  std::vector<std::string> company;
  if (!ListOrFail(folder + "COMPANY.*", company)) return false;
  if (!company.empty()) {
    engine.CompanyVersion = ReadCompanyVersion(folder + company.front());
    if (engine.CompanyVersion < kOldestVersion) {
      engine.ScrubErrorText = "Unable to scrub files with a version earlier then 1998.";
      return false;
    }
  }

  std::vector<std::string> names;
  if (!ListOrFail(folder + "*.*", names)) return false;
  bool failed = false;
  ErrorTrap trap;
  for (const std::string& name : names) {
    trap.Clear();
    const std::string base = BaseName(name);
    const std::string path = folder + name;
    bool result = true;
    for (const DispatchRow& row : kDispatch) {
      if (!row.matches(base)) continue;
      trap.Run([&] { result = row.handle(path, base); });
      break;
    }
    if (trap.has_pending()) {
      engine.ScrubErrorText = "Error scrubbing file " + path + ": " + trap.pending()->what();
    }
    if (trap.has_pending() || !result) failed = true;
  }
  return !failed;
}

}  // namespace karvex
