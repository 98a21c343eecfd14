// Company discovery: the companies of a folder, through the company list file "KXCLISTW.DIR"
// that the folder keeps (670-byte records, one per company), rebuilt whenever its record count
// differs from the number of company files (data folder) or backups (backup folder, a path
// containing "KXCLSTRW").
#ifndef KARVEX_SELECTION_COMPANY_DISCOVERY_H_
#define KARVEX_SELECTION_COMPANY_DISCOVERY_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace karvex {

inline constexpr std::string_view kCompanyListFileName = "KXCLISTW.DIR";
inline constexpr uint32_t kCompanyListEntryLength = 670;

// One record of the company list file, as stored.
struct CompanyListEntry {
  std::array<uint8_t, kCompanyListEntryLength> record{};

  int16_t EntryNumber() const;
  std::string Name() const;  // the 40-byte name, padding included
  std::string ID() const;    // the 3-byte identifier, as stored
};

// The entries of `folder` (normalised, ending in a backslash), read back from the list file
// after a rebuild when needed. Never throws; the busy pointer is set during the call. When a
// rebuild cannot store the list file (a read-only folder, a full disk), the records it built
// are returned instead, so the companies found are still shown.
std::vector<CompanyListEntry> LoadCompanyList(const std::string& folder);

// True for a backup folder: its path holds "KXCLSTRW" (the case counts). Its companies are
// backups, listed from their archives and span records, and hold no data files to attach.
bool IsBackupFolder(std::string_view folder);

// Number of ordinary files matching the wildcard `pattern`; 0 when the listing fails.
int CountFiles(const std::string& pattern);

// "123199" -> "12/31/99"; the empty text stays empty.
std::string FormatDateText(std::string_view text);

}  // namespace karvex

#endif  // KARVEX_SELECTION_COMPANY_DISCOVERY_H_
