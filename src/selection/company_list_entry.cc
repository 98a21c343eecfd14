/*
 * Turns raw bytes of company files into fixed-layout list records, and reads number, name and ID
 * back out of such records. Text takes one route: a field is cut from the input, trimmed, for
 * dates given slashes, then padded or cut into its place in the record. Nothing is shared between
 * calls; each builds its own record, and the caller supplies the number.
 */
#include "selection/company_list_entry.h"

#include <algorithm>
#include <string>

#include "outside/qpro.h"
#include "platform/coding.h"

namespace karvex {

namespace {

using company_record::Span;

std::string_view FieldOf(std::string_view bytes, uint32_t offset, uint32_t width) {
  // Tested first because `substr` throws when the offset lies past the end. A field the input
  // holds only in part comes back shortened.
  if (offset >= bytes.size()) return {};
  return bytes.substr(offset, width);
}

// Left-aligned, filled with spaces or cut at the field's width.
void PutText(CompanyListEntry& entry, Span field, std::string_view text) {
  uint8_t* out = entry.record.data() + field.offset;
  const size_t n = std::min<size_t>(text.size(), field.width);
  std::copy_n(text.data(), n, out);
  // Overwrites the rest of the field, so an empty text leaves spaces, not zero bytes. No
  // terminator is stored.
  std::fill(out + n, out + field.width, static_cast<uint8_t>(' '));
}

void PutInt16(CompanyListEntry& entry, Span field, int16_t value) {
  EncodeFixed16(entry.record.data() + field.offset, static_cast<uint16_t>(value));
}

Span DateField(uint32_t k) {  // k = 1 to 27
  // Date1 starts at 250 and Date27 at 250 + 8 * 26 = 458, ending at 466 where the spare bytes
  // begin; a `k` of 28 would write into those.
  return {company_list::kFirstDate + company_list::kDateFieldWidth * (k - 1),
          company_list::kDateFieldWidth};
}

}  // namespace

int16_t CompanyListEntry::EntryNumber() const {
  return static_cast<int16_t>(DecodeFixed16(record.data() + company_list::kEntryNumber.offset));
}

// Built from pointer and width, so the result has the field's full length even if it holds zero
// bytes; callers trim it before comparing or showing it.
std::string CompanyListEntry::Name() const {
  const auto* begin = reinterpret_cast<const char*>(record.data()) + company_list::kName.offset;
  return std::string(begin, company_list::kName.width);
}

std::string CompanyListEntry::ID() const {
  const auto* begin = reinterpret_cast<const char*>(record.data()) + company_list::kID.offset;
  return std::string(begin, company_list::kID.width);
}

std::string FormatDateText(std::string_view text) {
  // Keeps a blank date blank instead of turning it into "//".
  if (text.empty()) return {};
  std::string out(text.substr(0, 2));
  out += '/';
  if (text.size() > 2) out += text.substr(2, 2);
  out += '/';
  // Short texts keep both slashes: "123" gives "12/3/".
  if (text.size() > 4) out += text.substr(4);
  return out;
}

namespace company_list {

CompanyListEntry MakeCompanyEntry(int16_t number, std::string_view id, std::string_view settings,
                                  std::string_view second) {
  namespace cr = company_record;
  auto from_settings = [&](Span s) { return QPTrim(FieldOf(settings, s.offset, s.width)); };

  CompanyListEntry entry;
  PutInt16(entry, kEntryNumber, number);
  PutText(entry, kName, from_settings(cr::kName));
  PutText(entry, kID, id);
  PutText(entry, kFederalID, from_settings(cr::kFederalID));
  PutText(entry, kAddress, from_settings(cr::kAddress));
  PutText(entry, kCity, from_settings(cr::kCity));
  PutText(entry, kState, from_settings(cr::kState));
  PutText(entry, kZip, from_settings(cr::kZip));
  PutText(entry, kPhone, from_settings(cr::kPhone));
  PutText(entry, kDBA, from_settings(cr::kDBA));
  PutText(entry, kChar1, from_settings(cr::kChar1));
  // The trimmed name is cut to the field's 13 bytes by PutText.
  PutText(entry, kContactName, from_settings(cr::kContactName));
  PutText(entry, kContactPhone, from_settings(cr::kContactPhone));
  PutText(entry, kContactFax, from_settings(cr::kContactFax));
  PutText(entry, kContactEmail, from_settings(cr::kContactEmail));

  // Runs on through both loops, so the number of dates in the first decides where the second
  // starts.
  uint32_t k = 1;
  for (uint32_t offset : cr::kListedDates) {
    // Trimming comes before formatting, so that a date of spaces arrives empty and gets no
    // slashes.
    PutText(entry, DateField(k++), FormatDateText(from_settings({offset, cr::kDateWidth})));
  }
  for (uint32_t date : kSecondFileListedDates) {
    // Dates count from 1: date 19, fifteenth in the table, is read at byte 6 * 18 = 108 and lands
    // in Date23.
    const uint32_t offset = kSecondFileDateWidth * (date - 1);
    PutText(entry, DateField(k++),
            FormatDateText(QPTrim(FieldOf(second, offset, kSecondFileDateWidth))));
  }
  PutInt16(entry, kNumber1, 0);
  return entry;
}

CompanyListEntry MakeSpannedBackupEntry(int16_t number, std::string_view name,
                                        std::string_view id) {
  // The record starts zeroed, so fields not put here hold zero bytes, where a company's blank
  // texts hold spaces.
  CompanyListEntry entry;
  PutInt16(entry, kEntryNumber, number);
  PutText(entry, kName, QPTrim(name));
  PutText(entry, kID, id);
  return entry;
}

}  // namespace company_list

}  // namespace karvex
