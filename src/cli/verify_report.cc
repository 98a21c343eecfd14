/*
 * Runs the leak check and turns its result into lines for people, a one-line summary and a JSON
 * report. The values are collected from the original company first, then searched for in a folder
 * or an archive, and the findings are sorted by kind into three lists. The verdict rests on the
 * hit count alone: weak matches and notes are reported without changing it.
 */
#include "cli/verify_report.h"

#include <vector>

#include "cli/cli_paths.h"
#include "cli/rules_file.h"
#include "outside/mhzip.h"
#include "platform/env.h"
#include "trust/confidential_values.h"
#include "trust/leak_check.h"
#include "trust/rules_check.h"

namespace karvex::cli {
namespace {

std::string Mib(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

const char* KindWord(LeakKind kind) {
  switch (kind) {
    case LeakKind::kLeak:
      return "LEAK";
    case LeakKind::kWeak:
      return "WEAK";
    case LeakKind::kNote:
      return "NOTE";
  }
  // Reached only by a value outside the enumeration, which then gets the gravest word.
  return "LEAK";
}

std::string Count(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

VerifyOutcome RunLeakCheck(const VerifyRequest& request, std::FILE* hits_to) {
  // Without the rules, no field is known to be written by them: every match is evidence.
  std::vector<ScrubRule> rules;
  // ReadRulesFile throws for a file that does not exist, so the test here lets the check go on
  // with no rules. A file that exists but is malformed still ends the check.
  if (CurrentEnv()->PathExists(request.rules_path)) rules = ReadRulesFile(request.rules_path);
  const ConfidentialValues values =
      CollectConfidentialValues(request.company_folder, request.company_id, rules);
  const LeakCheckResult result =
      request.folder
          ? CheckFolderForLeaks(values, request.output)
          : CheckArchiveForLeaks(values, request.output, ConfiguredArchivePassword());

  // Indexed by the numeric value of LeakKind, as is `shown`. Its values must therefore stay 0, 1
  // and 2 in the order leak, weak, note, because the report below names the lists by position.
  nlohmann::json lists[3] = {nlohmann::json::array(), nlohmann::json::array(),
                             nlohmann::json::array()};
  // Every leak is listed; of the weak evidence and the notes, which do not fail the check and
  // run into the thousands in a large company, the first few values only.
  constexpr size_t kApartShown = 20;
  size_t shown[3] = {0, 0, 0};
  for (const LeakFinding& f : result.findings) {
    const int kind = static_cast<int>(f.kind);
    // Counts findings, not places, and the first test keeps leaks out of the count. Of 25 weak
    // findings the first 20 pass; the other 5 reach neither `hits_to` nor the JSON.
    if (f.kind != LeakKind::kLeak && shown[kind]++ >= kApartShown) continue;
    // "EMPL.001 record 4 SocSecNum", or for a value not looked up "a value of a sensitive
    // field" / "a value of no sensitive field".
    std::string what;
    nlohmann::json origin = nlohmann::json::object();
    // The file and field indexes are used only when the origin is known; otherwise the report can
    // tell no more than whether the field was sensitive.
    if (f.origin_known) {
      const std::string file = PrintableText(values.files[f.value.origin.file]);
      const std::string& field = values.field_names[f.value.origin.field];
      what = file + " record " + std::to_string(f.value.origin.record) + " " + field;
      origin = {{"file", file},
                {"record", f.value.origin.record},
                {"field", field},
                {"class", std::string(SensitivityText(f.value.sensitivity))}};
    } else {
      const bool sensitive = f.value.sensitivity != Sensitivity::kOther;
      what = sensitive ? "a value of a sensitive field" : "a value of no sensitive field";
      origin = {{"class", sensitive ? "sensitive" : "other"}};
    }
    for (const LeakPlace& place : f.places) {
      const std::string found_in = PrintableText(result.outputs[place.output]);
      // Each place needs its own copy, since `origin` is shared by all places of the finding and
      // the entry is moved into the list.
      nlohmann::json entry = origin;
      entry["found_in"] = found_in;
      entry["offset"] = place.offset;
      entry["length"] = f.value.length;
      entry["kept_field"] = f.fills_kept_field;
      lists[kind].push_back(std::move(entry));
      if (hits_to != nullptr) {
        std::fprintf(hits_to, "%s %s (%u bytes): found in %s at offset %llu\n", KindWord(f.kind),
                     what.c_str(), f.value.length, found_in.c_str(),
                     static_cast<unsigned long long>(place.offset));
      }
    }
    // `places` may hold fewer places than were counted: with a count of 50 and 3 places kept, this
    // prints "47 more places". The test also keeps the unsigned subtraction from wrapping. The
    // JSON gets no entry for the rest.
    if (hits_to != nullptr && f.count > f.places.size()) {
      std::fprintf(hits_to, "%s %s: found in %llu more places\n", KindWord(f.kind), what.c_str(),
                   static_cast<unsigned long long>(f.count - f.places.size()));
    }
  }

  VerifyOutcome outcome;
  outcome.clean = result.hits == 0;
  // Worded to follow either opening of the summary: "clean: none of the 12 confidential values
  // ..." or "LEAK: 3 hits of the 12 confidential values ...".
  const std::string searched = std::to_string(values.matcher.size()) +
                               " confidential values of company " + PrintableText(values.id) +
                               " in " + ForDisplay(values.folder) + ", searched in " +
                               std::to_string(result.files) + " files (" + Mib(result.bytes) +
                               ") of " + ForDisplay(request.output);
  std::string apart;
  if (result.weak + result.notes > 0) {
    apart = "; not failing: " + Count(result.weak, "weak match", "weak matches") + " (a short word or number alone), " +
            Count(result.notes, "note", "notes") + " (values of no sensitive field)";
  }
  outcome.summary = (outcome.clean ? "clean: none of the " + searched
                                   : "LEAK: " + std::to_string(result.hits) + " hits of the " +
                                         searched) +
                    apart;
  // The counts come from the check's result, not from the lengths of the lists, so values left out
  // after the twentieth do not lower them.
  outcome.json = {{"status", outcome.clean ? 0 : 1},
                  {"verdict", outcome.clean ? "clean" : "leak"},
                  {"values", values.matcher.size()},
                  {"values_skipped", values.values_skipped},
                  {"records", values.records_read},
                  {"files", result.files},
                  {"bytes", result.bytes},
                  {"hit_count", result.hits},
                  {"weak_count", result.weak},
                  {"note_count", result.notes},
                  {"hits", std::move(lists[0])},
                  {"weak", std::move(lists[1])},
                  {"notes", std::move(lists[2])}};
  return outcome;
}

}  // namespace karvex::cli
