// karvex rules show [FILE] and karvex rules build SRC -o FILE: a rules file as readable text
// (see scrub/rules_text.h) and back. Building what show printed gives the same bytes.
// karvex rules check [FILE]: what a rules file leaves unscrubbed (see trust/rules_check.h);
// rules build warns about the same.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/cli_paths.h"
#include "cli/command.h"
#include "cli/json_output.h"
#include "cli/rules_file.h"
#include "fileutil/modPickandScrub.h"
#include "platform/env.h"
#include "platform/error.h"
#include "scrub/modKQScrub.h"
#include "scrub/rules_text.h"
#include "trust/rules_check.h"

namespace karvex::cli {
namespace {

struct RulesArgs {
  std::string file;    // show: the rules file; empty for the component folder's
  std::string source;  // build: the text
  std::string output;  // build: the rules file written
  bool json = false;   // check
};

// One line per field no rule reaches, most sensitive first, and per useless rule.
std::vector<std::string> FindingLines(const RulesCheckResult& check,
                                      const std::vector<ScrubRule>& rules) {
  std::vector<std::string> lines;
  for (const UncoveredField& f : check.uncovered) {
    lines.push_back(f.data_file + " " + f.field + " (" +
                    std::string(SensitivityText(f.sensitivity)) + "): no rule reaches it");
  }
  for (const RuleFinding& f : check.findings) {
    lines.push_back(PrintableText(DescribeFinding(f, rules)));
  }
  return lines;
}

nlohmann::json CheckJson(const RulesCheckResult& check, const std::vector<ScrubRule>& rules) {
  nlohmann::json uncovered = nlohmann::json::array();
  for (const UncoveredField& f : check.uncovered) {
    uncovered.push_back({{"file", f.data_file},
                         {"module", f.module},
                         {"field", f.field},
                         {"sensitivity", SensitivityText(f.sensitivity)},
                         {"sensitive", IsSensitive(f.sensitivity)}});
  }
  nlohmann::json findings = nlohmann::json::array();
  for (const RuleFinding& f : check.findings) {
    findings.push_back({{"rule", f.rule}, {"text", PrintableText(DescribeFinding(f, rules))}});
  }
  return {{"status", check.sensitive_uncovered ? kExitFailed : kExitOk},
          {"rules", rules.size()},
          {"uncovered", std::move(uncovered)},
          {"rule_findings", std::move(findings)}};
}

int RunCheck(const RulesArgs& args) {
  return RunCommand([&] {
    const std::vector<ScrubRule> rules = ReadRulesFileOrText(RulesFilePath(args.file));
    const RulesCheckResult check = CheckRules(rules);
    if (args.json) {
      PrintJson(CheckJson(check, rules));
    } else {
      for (const std::string& line : FindingLines(check, rules)) std::printf("%s\n", line.c_str());
      size_t sensitive = 0;
      for (const UncoveredField& f : check.uncovered) sensitive += IsSensitive(f.sensitivity);
      if (check.uncovered.empty() && check.findings.empty()) {
        std::printf("clean: %zu rules reach every rule field of every layout, none is useless\n",
                    rules.size());
      } else {
        std::printf("%zu fields no rule reaches (%zu of them sensitive), %zu rules that do "
                    "nothing\n",
                    check.uncovered.size(), sensitive, check.findings.size());
      }
    }
    return check.sensitive_uncovered ? kExitFailed : kExitOk;
  });
}

int RunShow(const RulesArgs& args) {
  return RunCommand([&] {
    const std::vector<ScrubRule> rules = ReadRulesFile(RulesFilePath(args.file));
    const std::string text = FormatScrubRulesText(rules);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? kExitOk : Fail(kExitFailed, "cannot write the rules out");
  });
}

int RunBuild(const RulesArgs& args) {
  return RunCommand([&] {
    const std::string source = ToWindowsPath(args.source);
    const std::string output = ToWindowsPath(args.output);
    if (!CurrentEnv()->PathExists(source)) {
      return Fail(kExitFailed, "the rules text " + ForDisplay(source) + " does not exist");
    }
    const std::vector<ScrubRule> rules =
        ParseScrubRulesText(ReadWholeFile(source), ForDisplay(source));
    // The rules are built as written; what they leave unscrubbed is said, not refused.
    for (const std::string& line : FindingLines(CheckRules(rules), rules)) {
      std::fprintf(stderr, "karvex: warning: %s: %s\n", ForDisplay(source).c_str(),
                   OneTerminalLine(line).c_str());
    }
    const std::string image = SerializeScrubRules(rules);
    std::unique_ptr<File> file = CurrentEnv()->OpenFile(output, FileAccess::kCreate);
    file->WriteAt(0, image.data(), image.size());
    return kExitOk;
  });
}

const Registrar kRules{Command{[](CLI::App& app, Runner& run) {
  auto args = std::make_shared<RulesArgs>();
  CLI::App* rules = app.add_subcommand("rules", "show a scrub rules file as text, or build one");
  rules->require_subcommand(1);
  CLI::App* show = rules->add_subcommand(
      "show", "print a rules file as text, one rule per line: file|spare|field|replacement");
  show->add_option("FILE", args->file,
                   "the rules file (default: KQSCRUB.DAT in the component folder)");
  CLI::App* build = rules->add_subcommand("build", "compile a rules text into a rules file");
  build->add_option("SRC", args->source, "the rules text")->required();
  build->add_option("-o", args->output, "the rules file to write")->required();
  CLI::App* check = rules->add_subcommand(
      "check", "list the fields no rule reaches and the rules that do nothing; exit 1 when a "
               "sensitive field is left");
  check->add_option("FILE", args->file,
                    "the rules file or rules text (default: KQSCRUB.DAT in the component folder)");
  check->add_flag("--json", args->json, "print the result as one JSON object");
  run = [args, show, check] {
    if (show->parsed()) return RunShow(*args);
    if (check->parsed()) return RunCheck(*args);
    return RunBuild(*args);
  };
  return rules;
}}};

}  // namespace
}  // namespace karvex::cli
