// Company settings file ("COMPANY"): one 14683-byte record at byte 0, whose offsets
// company_record.h holds for everyone who reads it. The file is scrubbed as that one record:
// record number 1, no size check and no record-in-use test. "EFTType" is a signed 16-bit
// number set from the rule's text ("#" read as 1), not through the field rule. The result is
// true unless the file cannot be opened, read or written back: an unscrubbed company record
// must not pass as scrubbed. A file shorter than the record is scrubbed as far as it goes
// (the bytes it lacks read as blanks) and never lengthened.
#include <cstdint>
#include <string_view>

#include "datafiles/company_record.h"
#include "datafiles/datafiles.h"

namespace karvex {
namespace {

namespace cr = company_record;

constexpr FieldSpec Field(std::string_view name, cr::Span span, FieldKind kind = FieldKind::kText) {
  return {name, span.offset, span.width, kind};
}

// "ARShipID1" to "ARShipID12" and "ARBarCodeID1" to "ARBarCodeID12": two arrays of twelve
// consecutive texts, element k named by its number.
constexpr FieldSpec ArShipId(std::string_view name, uint32_t k) {
  return {name, cr::kARShipIDFirst + cr::kARShipIDWidth * (k - 1), cr::kARShipIDWidth};
}
constexpr FieldSpec ArBarCodeId(std::string_view name, uint32_t k) {
  return {name, cr::kARBarCodeIDFirst + cr::kARBarCodeIDWidth * (k - 1), cr::kARBarCodeIDWidth};
}

// clang-format off
constexpr FieldSpec kFields[] = {
    Field("Name",           cr::kName),
    Field("FederalID",      cr::kFederalID),
    Field("Address",        cr::kAddress),
    Field("OldStateID",     cr::kOldStateID),
    Field("City",           cr::kCity),
    Field("State",          cr::kState),
    Field("Zip",            cr::kZip),
    Field("Phone",          cr::kPhone),
    Field("ContactPhone",   cr::kContactPhone),
    Field("EFTPath",        cr::kEFTPath),
    Field("EFTCompanyName", cr::kEFTCompanyName),
    Field("EFTFedID",       cr::kEFTFedID),
    Field("EFTBankID",      cr::kEFTBankID),
    Field("EFTType",        cr::kEFTType, FieldKind::kEftTypeNumber),
    Field("PMUPSShipperID", cr::kPMUPSShipperID),
    Field("APPhone",        cr::kAPPhone),
    ArShipId("ARShipID1", 1),
    ArShipId("ARShipID2", 2),
    ArShipId("ARShipID3", 3),
    ArShipId("ARShipID4", 4),
    ArShipId("ARShipID5", 5),
    ArShipId("ARShipID6", 6),
    ArShipId("ARShipID7", 7),
    ArShipId("ARShipID8", 8),
    ArShipId("ARShipID9", 9),
    ArShipId("ARShipID10", 10),
    ArShipId("ARShipID11", 11),
    ArShipId("ARShipID12", 12),
    ArBarCodeId("ARBarCodeID1", 1),
    ArBarCodeId("ARBarCodeID2", 2),
    ArBarCodeId("ARBarCodeID3", 3),
    ArBarCodeId("ARBarCodeID4", 4),
    ArBarCodeId("ARBarCodeID5", 5),
    ArBarCodeId("ARBarCodeID6", 6),
    ArBarCodeId("ARBarCodeID7", 7),
    ArBarCodeId("ARBarCodeID8", 8),
    ArBarCodeId("ARBarCodeID9", 9),
    ArBarCodeId("ARBarCodeID10", 10),
    ArBarCodeId("ARBarCodeID11", 11),
    ArBarCodeId("ARBarCodeID12", 12),
    Field("DBA",            cr::kDBA),
    Field("ARPhone",        cr::kARPhone),
    Field("ContactEmail",   cr::kContactEmail),
    Field("ContactFax",     cr::kContactFax),
    Field("ContactName",    cr::kContactName),
};
// clang-format on

}  // namespace

const RecordLayout kCompanyLayout{
    .module = "modScrubCompanyFile",
    .record_length = cr::kLength,
    .layout_length = cr::kLength,
    .in_use = {},
    .fields = kFields,
    .single_record = true,
};

bool modScrubCompanyFile(const std::string& path) { return ScrubRecordFile(path, kCompanyLayout); }

}  // namespace karvex
