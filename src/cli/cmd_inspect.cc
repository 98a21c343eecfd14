// The inspect command: a data file decoded record by record, by the layout the scrub driver
// takes for its base name. With --diff, the file before and after a scrub is compared field by
// field; a scrub writes only its fields, so a byte that differs outside them is reported on its
// own and the command exits with status 1.
#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "cli/cli_paths.h"
#include "cli/command.h"
#include "cli/json_output.h"
#include "datafiles/company_record.h"
#include "driver/scrub_driver.h"
#include "platform/windows_path.h"
#include "trust/record_view.h"

namespace karvex::cli {
namespace {

using Json = nlohmann::ordered_json;

struct DecodeArgs {
  std::string file;
  std::string records;
  std::string version;
  std::string diff;
  bool json = false;
};

struct Range {
  uint64_t first = 1;
  uint64_t last = UINT64_MAX;
};

uint64_t ParseRecordNumber(std::string_view text, const std::string& arg) {
  uint64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n == 0) {
    throw UsageError("--records " + arg + ": give A-B, A- or A, record numbers from 1");
  }
  return n;
}

Range ParseRange(const std::string& arg) {
  Range r;
  if (arg.empty()) return r;
  const size_t dash = arg.find('-');
  if (dash == std::string::npos) {
    r.first = r.last = ParseRecordNumber(arg, arg);
    return r;
  }
  r.first = ParseRecordNumber(std::string_view(arg).substr(0, dash), arg);
  if (dash + 1 < arg.size())
    r.last = ParseRecordNumber(std::string_view(arg).substr(dash + 1), arg);
  if (r.last < r.first) throw UsageError("--records " + arg + ": the range is empty");
  return r;
}

// The company version for the layout: --version, else the company file beside FILE. Only a
// file whose layout depends on the version needs one.
int64_t VersionFor(const std::string& path, const std::string& arg) {
  if (!arg.empty()) {
    // "2004" or "1999.5": digits, and at most four decimals after a point.
    const size_t dot = arg.find('.');
    const std::string whole = arg.substr(0, dot);
    std::string fraction = dot == std::string::npos ? "" : arg.substr(dot + 1);
    const auto digits = [](const std::string& t) {
      return t.find_first_not_of("0123456789") == std::string::npos;
    };
    if (whole.empty() || whole.size() > 9 || !digits(whole) || !digits(fraction) ||
        fraction.size() > 4) {
      throw UsageError("--version " + arg + ": give a version such as 2004 or 1999.5");
    }
    fraction.resize(4, '0');
    return std::stoll(whole) * company_record::kVersionScale + std::stoll(fraction);
  }
  if (const std::optional<int64_t> beside = CompanyVersionBeside(path)) return *beside;
  const std::string base = DataFileBaseName(FileNameOf(path));
  const FileDispatch older = DispatchFor(base, 0);
  const FileDispatch newer = DispatchFor(base, INT64_MAX);
  if (older.layout != newer.layout) {
    throw UsageError("the layout of " + ForDisplay(path) +
                     " depends on the company version, and there is no COMPANY file beside it: "
                     "give --version");
  }
  return 0;
}

std::string VersionText(int64_t v) {
  char text[40];
  std::snprintf(text, sizeof text, "%lld.%04lld",
                static_cast<long long>(v / company_record::kVersionScale),
                static_cast<long long>(v % company_record::kVersionScale));
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string Shown(const FieldValue& v) {
  if (v.layout_field->kind != FieldKind::kText) return std::to_string(v.number);
  return "\"" + PrintableText(TrimRight(v.text)) + "\"";
}

Json FieldJson(const FieldValue& v) {
  if (v.layout_field->kind != FieldKind::kText) return v.number;
  return PrintableText(TrimRight(v.text));
}

std::string Header(const std::string& shown, const DataFileView& view, int64_t version) {
  return shown + ": " + std::string(view.layout().module) + ", " +
         std::to_string(view.record_length()) + "-byte records, " +
         std::to_string(view.record_count()) + " records, company version " + VersionText(version);
}

int ShowRecords(DataFileView& view, const std::string& shown, const DecodeArgs& args,
                const Range& range, int64_t version) {
  const uint64_t last = std::min(range.last, view.record_count());
  Json records = Json::array();
  if (!args.json) std::printf("%s\n", Header(shown, view, version).c_str());
  for (uint64_t n = range.first; n <= last; ++n) {
    const RecordView r = view.Record(n);
    const std::string incomplete = r.present < view.record_length()
                                       ? " (incomplete: " + std::to_string(r.present) + " of " +
                                             std::to_string(view.record_length()) + " bytes)"
                                       : "";
    if (args.json) {
      Json fields = Json::object();
      for (const FieldValue& v : r.fields)
        fields[std::string(v.layout_field->rule_name)] = FieldJson(v);
      Json record = {{"record", n}, {"in_use", r.in_use}};
      if (!r.in_use) record["not_in_use"] = r.not_in_use;
      if (r.present < view.record_length()) record["bytes_present"] = r.present;
      record["fields"] = std::move(fields);
      records.push_back(std::move(record));
      continue;
    }
    std::printf("record %llu: %s%s\n", static_cast<unsigned long long>(n),
                r.in_use ? "in use" : ("not in use, " + r.not_in_use).c_str(), incomplete.c_str());
    for (const FieldValue& v : r.fields) {
      std::printf("  %-16s %s\n", std::string(v.layout_field->rule_name).c_str(), Shown(v).c_str());
    }
  }
  if (args.json) {
    const Json out = {{"file", shown},
                      {"layout", view.layout().module},
                      {"record_length", view.record_length()},
                      {"records_in_file", view.record_count()},
                      {"company_version", VersionText(version)},
                      {"records", std::move(records)}};
    PrintJson(out);
  }
  return kExitOk;
}

int Diff(DataFileView& before, DataFileView& after, const std::string& shown,
         const DecodeArgs& args, const Range& range) {
  const FileDiff diff = DiffDataFiles(before, after, range.first, range.last);
  const bool sound = diff.outside_bytes == 0 && diff.size_before == diff.size_after;
  if (args.json) {
    Json changed = Json::array();
    for (const RecordDiff& rd : diff.differing) {
      Json fields = Json::array();
      for (const FieldChange& c : rd.changed) {
        fields.push_back({{"field", c.layout_field->rule_name},
                          {"before", FieldJson(c.before)},
                          {"after", FieldJson(c.after)}});
      }
      changed.push_back({{"record", rd.number},
                         {"in_use", rd.in_use},
                         {"fields", std::move(fields)},
                         {"outside", rd.outside}});
    }
    const Json out = {{"status", sound ? kExitOk : kExitFailed}, {"file", shown},
                      {"layout", before.layout().module},        {"records_compared", diff.records},
                      {"size_before", diff.size_before},         {"size_after", diff.size_after},
                      {"outside_bytes", diff.outside_bytes},     {"records", std::move(changed)}};
    PrintJson(out);
    return sound ? kExitOk : kExitFailed;
  }
  std::printf("%s: %s, %llu records compared, %zu differ\n", shown.c_str(),
              std::string(before.layout().module).c_str(),
              static_cast<unsigned long long>(diff.records), diff.differing.size());
  for (const RecordDiff& rd : diff.differing) {
    std::printf("record %llu%s\n", static_cast<unsigned long long>(rd.number),
                rd.in_use ? "" : " (not in use: a scrub leaves it as it is)");
    for (const FieldChange& c : rd.changed) {
      std::printf("  %-16s %s -> %s\n", std::string(c.layout_field->rule_name).c_str(),
                  Shown(c.before).c_str(), Shown(c.after).c_str());
    }
    if (!rd.outside.empty()) {
      std::string where;
      for (size_t i = 0; i < rd.outside.size() && i < 16; ++i) {
        where += (i ? ", " : "") + std::to_string(rd.outside[i]);
      }
      if (rd.outside.size() > 16) where += ", ...";
      std::printf("  !! %zu bytes outside the fields differ, at %s\n", rd.outside.size(),
                  where.c_str());
    }
  }
  if (diff.size_before != diff.size_after) {
    std::printf("!! THE FILES DIFFER IN LENGTH: %llu bytes before, %llu after\n",
                static_cast<unsigned long long>(diff.size_before),
                static_cast<unsigned long long>(diff.size_after));
  }
  if (diff.outside_bytes != 0) {
    std::printf("!! %llu BYTES OUTSIDE THE FIELDS DIFFER: this is not what a scrub does\n",
                static_cast<unsigned long long>(diff.outside_bytes));
  } else {
    std::printf("no byte outside the fields differs\n");
  }
  return sound ? kExitOk : kExitFailed;
}

int RunDecode(const DecodeArgs& args) {
  return RunCommand([&] {
    const Range range = ParseRange(args.records);
    const std::string path = ToWindowsPath(args.file);
    if (!CurrentEnv()->PathExists(path))
      return Fail(kExitFailed, ForDisplay(path) + " does not exist");
    const int64_t version = VersionFor(path, args.version);
    DataFileView view(path, version);
    if (args.diff.empty()) return ShowRecords(view, ForDisplay(path), args, range, version);
    const std::string other = ToWindowsPath(args.diff);
    if (!CurrentEnv()->PathExists(other)) {
      return Fail(kExitFailed, ForDisplay(other) + " does not exist");
    }
    DataFileView after(other, version);
    if (&after.layout() != &view.layout()) {
      return Fail(kExitFailed,
                  ForDisplay(other) + " is not the same kind of data file as " + ForDisplay(path));
    }
    return Diff(view, after, ForDisplay(path) + " -> " + ForDisplay(other), args, range);
  });
}

const Registrar kDecodeCommand{Command{[](CLI::App& app, Runner& run) {
  auto args = std::make_shared<DecodeArgs>();
  CLI::App* sub = app.add_subcommand(
      "inspect", "decode a data file record by record, or compare it with its scrubbed copy");
  sub->add_option("FILE", args->file, "the data file")->required();
  sub->add_option("--records", args->records, "the records to show: A-B, A- or A (from 1)");
  sub->add_option("--version", args->version,
                  "the company version (default: from the COMPANY file beside FILE)");
  sub->add_option("--diff", args->diff,
                  "the same file after a scrub: show the fields that differ, and any byte "
                  "outside them");
  sub->add_flag("--json", args->json, "print the result as one JSON object");
  run = [args] { return RunDecode(*args); };
  return sub;
}}};

}  // namespace
}  // namespace karvex::cli
