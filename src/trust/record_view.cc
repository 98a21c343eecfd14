/*
 * Decodes single records of a data file through the layout picked for its base name, and compares
 * two such files. The DataFileView constructor fixes the layout, the open file and its size;
 * Record then reads by position, tests whether the record is in use and decodes its fields in
 * layout order. DiffDataFiles walks two views in step and pairs their fields by index, so both
 * need the same layout.
 */
#include "trust/record_view.h"

#include <algorithm>

#include "driver/scrub_driver.h"
#include "platform/coding.h"
#include "platform/error.h"
#include "platform/windows_path.h"

namespace karvex {
namespace {

// The signed little-endian number of a field (2 or 4 bytes in the layouts).
int64_t DecodeSigned(const char* bytes, uint32_t width) {
  const uint32_t n = std::min<uint32_t>(width, 8);
  uint64_t v = DecodeUnsigned(bytes, n);
  // Carries the sign bit of a short field up to 64 bits: the bytes FE FF give 0xFFFE, bit 15 is
  // set, the upper 48 bits are filled and the result is -2. Widths 0 and 8 stay out because their
  // shifts would be undefined.
  if (n > 0 && n < 8 && (v >> (8 * n - 1) & 1)) v |= ~uint64_t{0} << (8 * n);
  return static_cast<int64_t>(v);
}

std::string Folder(const std::string& path) {
  const size_t cut = path.find_last_of("\\:");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

}  // namespace

std::optional<int64_t> CompanyVersionBeside(const std::string& path) {
  const std::string name = FileNameOf(path);
  // The extension runs from the first dot of the file name alone, so a dot in a folder name does
  // not count.
  const size_t dot = name.find('.');
  const std::string company =
      Folder(path) + "COMPANY" + (dot == std::string::npos ? std::string() : name.substr(dot));
  if (!CurrentEnv()->PathExists(company)) return std::nullopt;
  return ReadCompanyVersion(company);
}

std::string DescribeFailedCheck(const RecordLayout& layout, size_t index) {
  if (index >= layout.in_use.size()) {
    return "the in-use test of " + std::string(layout.module) + " fails";
  }
  const InUseCheck& c = layout.in_use[index];
  const std::string text =
      "the " + std::to_string(c.width) + "-byte text at " + std::to_string(c.offset);
  switch (c.test) {
    case InUseTest::kNotBlank:
      return text + " is blank";
    case InUseTest::kFirstByteNotNul:
      return text + " begins with a NUL byte";
    case InUseTest::kReadsAsNumber:
      return text + " does not read as a number";
  }
  return text;
}

DataFileView::DataFileView(const std::string& path, int64_t company_version)
    : path_(path), base_(DataFileBaseName(FileNameOf(path))) {
  const FileDispatch dispatch = DispatchFor(base_, company_version);
  if (dispatch.action != FileAction::kScrub) {
    throw Error(ErrorKind::kInvalidArgument,
                path + " is no data file the scrub reads (base name " + base_ + ")");
  }
  layout_ = dispatch.layout;
  file_ = CurrentEnv()->OpenFile(path, FileAccess::kRead);
  size_ = file_->Size();
  if (size_ < record_length()) {
    throw Error(ErrorKind::kBadData, path +
                                         " is shorter than one record: " + std::to_string(size_) +
                                         " bytes, a record of " + std::string(layout_->module) +
                                         " is " + std::to_string(record_length()));
  }
}

uint32_t DataFileView::record_length() const {
  return layout_->single_record ? layout_->layout_length : layout_->record_length;
}

uint64_t DataFileView::record_count() const {
  if (layout_->single_record) return 1;
  // Rounds up so that an incomplete last record counts: 250 bytes in records of 100 give (250 +
  // 99) / 100 = 3.
  return (size_ + layout_->record_length - 1) / layout_->record_length;
}

RecordView DataFileView::Record(uint64_t number) {
  const uint32_t length = record_length();
  const uint64_t offset = (number - 1) * length;
  // The bytes start as spaces and the read overwrites only what the file holds. Record 3 of 250
  // bytes in records of 100 begins at 200, reads 50 bytes and keeps 50 spaces; a 2-byte number
  // lying in those decodes as 0x2020, 8224.
  RecordView view{number, false, {}, 0, std::string(length, ' '), {}};
  const size_t want = static_cast<size_t>(std::min<uint64_t>(length, size_ - offset));
  const size_t got = file_->ReadAt(offset, view.bytes.data(), want);
  if (got != want) {
    throw Error(ErrorKind::kIoError,
                "cannot read record " + std::to_string(number) + " of " + path_ + " completely");
  }
  view.present = static_cast<uint32_t>(got);
  const std::optional<size_t> failed = FailedInUseCheck(view.bytes.data(), *layout_);
  view.in_use = !failed;
  if (failed) view.not_in_use = DescribeFailedCheck(*layout_, *failed);
  for (const FieldSpec& layout_field : layout_->fields) {
    FieldValue value{&layout_field, {}, 0};
    const char* at = view.bytes.data() + layout_field.offset;
    if (layout_field.kind == FieldKind::kText) {
      value.text.assign(at, layout_field.width);
    } else {
      value.number = DecodeSigned(at, layout_field.width);
    }
    view.fields.push_back(std::move(value));
  }
  return view;
}

FileDiff DiffDataFiles(DataFileView& before, DataFileView& after, uint64_t first, uint64_t last) {
  FileDiff diff;
  diff.size_before = before.size();
  diff.size_after = after.size();
  const uint32_t length = before.record_length();
  std::vector<bool> in_field(length, false);
  for (const FieldSpec& f : before.layout().fields) {
    std::fill(in_field.begin() + f.offset, in_field.begin() + f.offset + f.width, true);
  }
  // The clamp lets a caller pass a huge `last` to mean the end. It uses the larger count, so
  // records that only the longer file holds are visited too.
  last = std::min(last, std::max(before.record_count(), after.record_count()));
  for (uint64_t n = first; n <= last; ++n) {
    const bool in_before = n <= before.record_count();
    const bool in_after = n <= after.record_count();
    ++diff.records;
    if (!in_before || !in_after) {
      // A record only one of the two holds: all of it differs.
      diff.outside_bytes += length;
      // The single offset 0 stands for the whole record here; outside_bytes has already grown by
      // its full length.
      diff.differing.push_back({n, false, {}, {0}});
      continue;
    }
    RecordView b = before.Record(n);
    RecordView a = after.Record(n);
    RecordDiff rd{n, b.in_use, {}, {}};
    for (size_t i = 0; i < b.fields.size(); ++i) {
      const FieldSpec& layout_field = *b.fields[i].layout_field;
      // Compares the stored bytes, not the decoded values, so a change of padding alone is a
      // change. This runs for records not in use as well.
      if (b.bytes.compare(layout_field.offset, layout_field.width, a.bytes, layout_field.offset,
                          layout_field.width) != 0) {
        rd.changed.push_back({&layout_field, b.fields[i], a.fields[i]});
      }
    }
    const uint32_t present = std::max(a.present, b.present);
    for (uint32_t k = 0; k < present; ++k) {
      // A byte that only one file holds differs even if it is a space, which the padding in
      // `bytes` would otherwise hide.
      const bool differs = k >= a.present || k >= b.present || a.bytes[k] != b.bytes[k];
      if (!differs) continue;
      // In a record not in use nothing is exempt: a changed rule field is then listed in `changed`
      // and its bytes in `outside` as well.
      if (b.in_use && in_field[k]) continue;
      rd.outside.push_back(k);
      ++diff.outside_bytes;
    }
    if (!rd.changed.empty() || !rd.outside.empty()) diff.differing.push_back(std::move(rd));
  }
  return diff;
}

}  // namespace karvex
