// karvex demo DIR [--size SIZE [--seed N]]: writes the demo company, or a realistic company of
// about SIZE bytes, into a new or empty folder.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/cli_paths.h"
#include "cli/command.h"
#include "cli/demo_company.h"

namespace karvex::cli {
namespace {

// The words are what the manifest carries for each file. The switch has no default, so a fate
// without a case of its own reaches the last return and is reported as "kept".
const char* FateName(DemoFate fate) {
  switch (fate) {
    case DemoFate::kScrubbed:
      return "scrubbed";
    case DemoFate::kDeleted:
      return "deleted";
    case DemoFate::kKept:
      return "kept";
    case DemoFate::kLeftOut:
      return "left-out";
  }
  return "kept";
}

// Two lowercase digits per byte, high half first: byte 0xE9 gives 14 and 9, hence "e9". The loop
// variable is unsigned because a negative char would index before the start of kDigits.
std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// What the demo wrote, for tests: every file with its fate and rule fields, every value.
nlohmann::json Manifest(const DemoCompany& company, const std::string& folder) {
  nlohmann::json files = nlohmann::json::array();
  for (const DemoFile& f : company.files) {
    nlohmann::json fields = nlohmann::json::array();
    // Two numbers in braces become the JSON array [offset, width]; nlohmann makes an object only
    // of pairs that start with a string.
    for (const DemoField& field : f.fields) fields.push_back({field.offset, field.width});
    files.push_back({{"name", f.name},
                     {"fate", FateName(f.fate)},
                     {"record_length", f.record_length},
                     {"record_count", f.record_count},
                     {"in_use", f.in_use},
                     {"fields", fields}});
  }
  nlohmann::json values = nlohmann::json::array();
  for (const DemoValue& v : company.values) {
    // The value appears twice: "text" is converted to UTF-8, which dump() insists on, and "hex"
    // keeps the exact bytes for comparison with the file.
    values.push_back({{"file", v.file},
                      {"record", v.record},
                      {"field", v.field},
                      {"offset", v.offset},
                      {"text", ShowText(v.value)},
                      {"hex", Hex(v.value)}});
  }
  return {{"id", kDemoCompanyID},
          {"name", kDemoCompanyName},
          {"folder", ForDisplay(folder)},
          {"files", files},
          {"values", values}};
}

// `size` stays as typed until RunDemo parses it; empty selects the small demo company, and then
// `seed` has no effect.
struct DemoArgs {
  std::string dir;
  std::string size;
  uint64_t seed = 1;
  bool manifest = false;
};

// "64M", "2G", "512K" or a number of bytes; nullopt for anything else.
std::optional<uint64_t> ParseSize(const std::string& text) {
  uint64_t value = 0;
  size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Tested before the multiplication: a value of at most 2^50 times ten plus a digit still fits
    // in 64 bits, so a long row of digits cannot wrap round.
    if (value > (uint64_t{1} << 50)) return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  if (i == 0) return std::nullopt;
  const std::string unit = text.substr(i);
  int shift = 0;
  if (unit == "K" || unit == "k" || unit == "KiB") {
    shift = 10;
  } else if (unit == "M" || unit == "m" || unit == "MiB") {
    shift = 20;
  } else if (unit == "G" || unit == "g" || unit == "GiB") {
    shift = 30;
  } else if (!unit.empty()) {
    return std::nullopt;
  }
  // Caps the result at 2^50 bytes whatever the unit. For "2G" the shift is 30, the limit 2^20, and
  // the result 2147483648; "1.5G" has already failed, as its unit would be ".5G".
  if (value > (uint64_t{1} << (50 - shift))) return std::nullopt;
  return value << shift;
}

int RunDemo(const DemoArgs& args) {
  return RunCommand([&] {
    std::optional<uint64_t> size;
    // The size is checked before the folder is prepared, so a mistyped one ends with exit status 2
    // and creates nothing.
    if (!args.size.empty()) {
      size = ParseSize(args.size);
      if (!size) throw UsageError("--size takes a size such as 64M or 2G, not " + args.size);
    }
    const std::string folder = PrepareEmptyFolder(args.dir);
    const DemoCompany company =
        size ? WriteRealisticCompany(folder, *size, args.seed) : WriteDemoCompany(folder);
    if (args.manifest) {
      std::printf("%s\n", Manifest(company, folder).dump().c_str());
    } else if (size) {
      // The MiB figure is the size asked for, not a sum over the written files.
      std::printf("Wrote a realistic company %s of %.1f MiB (%zu files) into %s\n",
                  std::string(kDemoCompanyID).c_str(),
                  static_cast<double>(*size) / (1024.0 * 1024.0), company.files.size(),
                  ForDisplay(folder).c_str());
    } else {
      std::printf("Wrote company %s \"%s\" (%zu files) into %s\n",
                  std::string(kDemoCompanyID).c_str(), std::string(kDemoCompanyName).c_str(),
                  company.files.size(), ForDisplay(folder).c_str());
    }
    return kExitOk;
  });
}

const Registrar kDemo{Command{[](CLI::App& app, Runner& run) {
  // CLI11 keeps references to these fields and fills them when it parses, after this function has
  // returned; the copy of the pointer in `run` keeps them alive until then.
  auto args = std::make_shared<DemoArgs>();
  CLI::App* sub = app.add_subcommand(
      "demo", "write a sample company data set with made-up confidential values");
  sub->add_option("DIR", args->dir, "a new or empty folder (host or Windows path)")->required();
  sub->add_option("--size", args->size,
                  "write a realistic company of about SIZE bytes (64M, 2G) instead: every "
                  "record its own names and numbers, texts of ordinary words");
  sub->add_option("--seed", args->seed, "with --size: the same seed gives the same company");
  // The empty group name hides the flag from the help text.
  sub->add_flag("--manifest", args->manifest, "print what was written, as JSON")->group("");
  run = [args] { return RunDemo(*args); };
  return sub;
}}};

}  // namespace
}  // namespace karvex::cli
