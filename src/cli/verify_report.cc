#include "cli/verify_report.h"

#include <vector>

#include "cli/cli_paths.h"
#include "cli/rules_file.h"
#include "outside/mhzip.h"
#include "platform/env.h"
#include "trust/confidential_values.h"
#include "trust/leak_check.h"

namespace karvex::cli {
namespace {

std::string Mib(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

}  // namespace

VerifyOutcome RunLeakCheck(const VerifyRequest& request, std::FILE* hits_to) {
  // Without the rules, nothing is known to be the rules' own output: every value is searched.
  std::vector<ScrubRule> rules;
  if (CurrentEnv()->PathExists(request.rules_path)) rules = ReadRulesFile(request.rules_path);
  const ConfidentialValues values =
      CollectConfidentialValues(request.company_folder, request.company_id, rules);

  nlohmann::json hits = nlohmann::json::array();
  const LeakHitFn on_hit = [&](const LeakHit& hit) {
    const std::string& file = values.files[hit.origin.file];
    const std::string& field = values.field_names[hit.origin.field];
    hits.push_back({{"file", PrintableText(file)},
                    {"record", hit.origin.record},
                    {"field", field},
                    {"found_in", PrintableText(hit.found_in)},
                    {"offset", hit.offset},
                    {"length", hit.length}});
    if (hits_to != nullptr) {
      std::fprintf(hits_to, "LEAK %s record %llu %s (%u bytes): found in %s at offset %llu\n",
                   PrintableText(file).c_str(), static_cast<unsigned long long>(hit.origin.record),
                   field.c_str(), hit.length, PrintableText(hit.found_in).c_str(),
                   static_cast<unsigned long long>(hit.offset));
    }
  };
  const LeakCheckResult result =
      request.folder
          ? CheckFolderForLeaks(values, request.output, on_hit)
          : CheckArchiveForLeaks(values, request.output, ConfiguredArchivePassword(), on_hit);

  VerifyOutcome outcome;
  outcome.clean = result.hits == 0;
  const std::string searched = std::to_string(values.matcher.size()) +
                               " confidential values of company " + PrintableText(values.id) +
                               " in " + ForDisplay(values.folder) + ", searched in " +
                               std::to_string(result.files) + " files (" + Mib(result.bytes) +
                               ") of " + ForDisplay(request.output);
  outcome.summary = outcome.clean
                        ? "clean: none of the " + searched
                        : "LEAK: " + std::to_string(result.hits) + " hits of the " + searched;
  outcome.json = {{"status", outcome.clean ? 0 : 1}, {"verdict", outcome.clean ? "clean" : "leak"},
                  {"values", values.matcher.size()}, {"values_skipped", values.values_skipped},
                  {"records", values.records_read},  {"files", result.files},
                  {"bytes", result.bytes},           {"hits", std::move(hits)}};
  return outcome;
}

}  // namespace karvex::cli
