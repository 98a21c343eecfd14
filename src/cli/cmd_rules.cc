// karvex rules show [FILE] and karvex rules build SRC -o FILE: a rules file as readable text
// (see scrub/rules_text.h) and back. Building what show printed gives the same bytes.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_paths.h"
#include "cli/command.h"
#include "fileutil/modPickandScrub.h"
#include "platform/env.h"
#include "platform/error.h"
#include "scrub/modKQScrub.h"
#include "scrub/rules_text.h"

namespace karvex::cli {
namespace {

struct RulesArgs {
  std::string file;    // show: the rules file; empty for the component folder's
  std::string source;  // build: the text
  std::string output;  // build: the rules file written
};

std::string ReadWholeFile(const std::string& path) {
  std::unique_ptr<File> file = CurrentEnv()->OpenFile(path, FileAccess::kRead);
  std::string bytes(static_cast<size_t>(file->Size()), '\0');
  bytes.resize(file->ReadAt(0, bytes.data(), bytes.size()));
  return bytes;
}

int RunShow(const RulesArgs& args) {
  return RunCommand([&] {
    const std::string path = args.file.empty() ? ScrubRulesPath() : ToWindowsPath(args.file);
    if (!CurrentEnv()->PathExists(path)) {
      return Fail(kExitFailed, "the rules file " + ForDisplay(path) + " does not exist");
    }
    const std::vector<ScrubRule> rules = ParseScrubRules(ReadWholeFile(path), ForDisplay(path));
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
  run = [args, show] { return show->parsed() ? RunShow(*args) : RunBuild(*args); };
  return rules;
}}};

}  // namespace
}  // namespace karvex::cli
