/*
 * Runs the leak check on a finished attachment and turns its result into one line of text. The
 * company's values are collected first, then the archive is searched for them. An empty string
 * stands for no leak, so a failure to read has to arrive as an exception.
 */
#include "trust/attachment_check.h"

#include "outside/mhzip.h"
#include "outside/qpro.h"
#include "platform/cp1252.h"
#include "platform/env.h"
#include "platform/system_files.h"
#include "trust/confidential_values.h"
#include "trust/leak_check.h"

namespace karvex {

bool AttachmentCheckWanted() {
  const std::string value = CurrentEnv()->ReadProfileString(
      CurrentEnv()->WindowsFolder() + kSettingsFileName, "Scrub", "VerifyAttachment", "");
  return EqualsIgnoreCase(QPTrim(value), "True");
}

std::string FirstLeakInAttachment(const std::string& archive, const std::string& folder,
                                  const std::string& id, const std::vector<ScrubRule>& rules) {
  const ConfidentialValues values = CollectConfidentialValues(folder, id, rules);
  const LeakCheckResult result =
      CheckArchiveForLeaks(values, archive, ConfiguredArchivePassword());
  if (result.hits == 0) return std::string();
  // Reached only with hits above 0. The origin's file and field numbers are indexes into the lists
  // of `values`, the place's output one into those of `result`.
  const LeakFinding& first = result.findings.front();  // leaks sort first
  const LeakPlace& place = first.places.front();
  return "the scrubbed attachment still holds confidential values (" +
         std::to_string(result.hits) + " places; the first: " +
         values.files[first.value.origin.file] + " record " +
         std::to_string(first.value.origin.record) + " " +
         values.field_names[first.value.origin.field] + ", found in " +
         result.outputs[place.output] + " at offset " + std::to_string(place.offset) +
         "); nothing is attached";
}

}  // namespace karvex
