// The rules file: parsing, serialising and loading "KQSCRUB.DAT" from the component folder.
//
// A file that ends before its count says, or whose count is negative, is refused whole: the
// count is checked against what the file could hold before anything is sized by it, and the
// loaded rules replace the table only once every record has been read.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fileutil/modPickandScrub.h"
#include "outside/qpro.h"
#include "platform/coding.h"
#include "platform/env.h"
#include "platform/error.h"
#include "scrub/modKQScrub.h"

namespace karvex {
namespace {

constexpr size_t kCountBytes = 4;
constexpr size_t kLengthBytes = 2;
constexpr size_t kTextsPerRule = 4;
constexpr size_t kSmallestRuleBytes = kTextsPerRule * kLengthBytes;
constexpr uint64_t kLargestRuleBytes = kTextsPerRule * (kLengthBytes + UINT16_MAX);

[[noreturn]] void Malformed(std::string_view path, const std::string& why) {
  throw Error(ErrorKind::kBadData, "Scrub data file " + std::string(path) + " " + why);
}

// Reads one length-prefixed text at `pos`, advancing it; false when the image ends first.
bool ReadText(std::string_view image, size_t& pos, std::string& text) {
  if (image.size() - pos < kLengthBytes) return false;
  const size_t length = DecodeFixed16(image.data() + pos);
  pos += kLengthBytes;
  if (image.size() - pos < length) return false;
  text.assign(image.substr(pos, length));
  pos += length;
  return true;
}

}  // namespace

std::string ScrubRulesPath() {
  return ComponentFolderNormalised() + std::string(kRulesFileName);
}

std::vector<ScrubRule> ParseScrubRules(std::string_view image, std::string_view path) {
  if (image.empty()) return {};  // an empty file holds no rules
  const std::string size = std::to_string(image.size()) + " bytes";
  if (image.size() < kCountBytes) Malformed(path, "ends inside its rule count (" + size + ").");
  const int32_t count = static_cast<int32_t>(DecodeFixed32(image.data()));
  if (count < 0) {
    Malformed(path, "has a negative rule count (" + std::to_string(count) + ") at byte 0.");
  }
  const size_t room = (image.size() - kCountBytes) / kSmallestRuleBytes;
  if (static_cast<size_t>(count) > room) {
    Malformed(path, "is shorter than its " + std::to_string(count) + " rules (" + size +
                        ", room for at most " + std::to_string(room) + ").");
  }
  std::vector<ScrubRule> rules(static_cast<size_t>(count));
  size_t pos = kCountBytes;
  static constexpr const char* kTextNames[] = {"file name", "spare text", "field name",
                                               "replacement text"};
  for (size_t i = 0; i < rules.size(); ++i) {
    ScrubRule& r = rules[i];
    size_t t = 0;
    for (std::string* text : {&r.FileBaseName, &r.SpareText, &r.FieldName, &r.ReplacementText}) {
      const size_t at = pos;
      if (!ReadText(image, pos, *text)) {
        Malformed(path, "ends inside rule " + std::to_string(i + 1) + " of " +
                            std::to_string(count) + " (its " + kTextNames[t] + " at byte " +
                            std::to_string(at) + ", " + size + ").");
      }
      ++t;
    }
  }
  return rules;
}

std::string SerializeScrubRules(const std::vector<ScrubRule>& rules) {
  if (rules.size() > static_cast<size_t>(INT32_MAX)) {
    throw Error(ErrorKind::kInvalidArgument, "too many scrub rules");
  }
  std::string out;
  PutFixed32(out, static_cast<uint32_t>(rules.size()));
  for (const ScrubRule& r : rules) {
    for (const std::string* text :
         {&r.FileBaseName, &r.SpareText, &r.FieldName, &r.ReplacementText}) {
      if (text->size() > UINT16_MAX) {
        throw Error(ErrorKind::kInvalidArgument,
                    "a scrub rule text is longer than " + std::to_string(UINT16_MAX) + " bytes");
      }
      PutFixed16(out, static_cast<uint16_t>(text->size()));
      out += *text;
    }
  }
  return out;
}

bool LoadScrubRules() {
  ScrubEngineState& engine = ScrubEngine();
  const std::string path = ScrubRulesPath();
  if (Exist(path) != kExistTrue) {
    engine.ScrubErrorText = path + "\r\n" + "Scrub data file not found.";
    return false;
  }
  std::unique_ptr<File> file = CurrentEnv()->OpenFile(path, FileAccess::kRead);
  const uint64_t size = file->Size();
  std::string image(kCountBytes, '\0');
  image.resize(file->ReadAt(0, image.data(), kCountBytes));
  // Only a count that the file could hold decides how much more is read.
  if (image.size() == kCountBytes && size >= kCountBytes) {
    const int32_t count = static_cast<int32_t>(DecodeFixed32(image.data()));
    const uint64_t rest = size - kCountBytes;
    if (count > 0 && static_cast<uint64_t>(count) <= rest / kSmallestRuleBytes) {
      const uint64_t most = static_cast<uint64_t>(count) * kLargestRuleBytes;
      image.resize(kCountBytes + static_cast<size_t>(std::min(rest, most)));
      image.resize(kCountBytes + file->ReadAt(kCountBytes, image.data() + kCountBytes,
                                              image.size() - kCountBytes));
    }
  }
  file.reset();
  std::vector<ScrubRule> rules = ParseScrubRules(image, path);
  if (rules.empty()) {
    engine.Rules.clear();
    engine.ScrubErrorText = "No scrub records found in " + path;
    return false;
  }
  engine.Rules = std::move(rules);
  return true;
}

}  // namespace karvex
