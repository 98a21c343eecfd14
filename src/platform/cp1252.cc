/*
 * Converts between Windows-1252 and UTF-8 and compares 1252 texts without regard to case. Both
 * directions rest on one table for bytes 0x80 to 0x9F; the other bytes equal their code points.
 * The comparisons all fold through the single-character UpperCp1252, so that equality and order
 * agree on what counts as the same letter.
 */
#include "platform/cp1252.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace karvex {
namespace {

// Code points of the bytes 0x80..0x9F; the undefined ones keep their own value.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Byte 0x80 gives U+20AC from the table, while 0xE9 is its own code point.
char32_t CodePoint(unsigned char b) {
  if (b >= 0x80 && b < 0xA0) return kHigh[b - 0x80];
  return b;
}

// Code points 0x80 to 0x9F must go through the table: U+0081 is found there, but U+0080 has no
// byte, since byte 0x80 is the euro sign.
std::optional<char> ByteOf(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
  for (size_t i = 0; i < kHigh.size(); ++i) {
    if (kHigh[i] == cp) return static_cast<char>(0x80 + i);
  }
  return std::nullopt;
}

// Three bytes are enough because the largest code point in the table is U+2122. U+20AC becomes E2
// 82 AC.
void AppendUtf8(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

// Most names and texts are ASCII, which both encodings spell alike: listings of big folders
// convert every name.
std::string Utf8FromCp1252(std::string_view text) {
  if (IsAscii(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (char c : text) AppendUtf8(CodePoint(static_cast<unsigned char>(c)), &out);
  return out;
}

std::optional<std::string> Cp1252FromUtf8(std::string_view text) {
  if (IsAscii(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t len;
    char32_t cp;
    if (lead < 0x80) {
      len = 1, cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      len = 2, cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      len = 3, cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      len = 4, cp = lead & 0x07;
    } else {
      return std::nullopt;
    }
    // Checked before the continuation bytes are read, so a sequence cut off at the end of the text
    // is refused and not read past.
    if (i + len > text.size()) return std::nullopt;
    for (size_t k = 1; k < len; ++k) {
      const auto cont = static_cast<unsigned char>(text[i + k]);
      if ((cont & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (cont & 0x3F);
    }
    // Overlong forms are not valid UTF-8.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // C0 80 decodes to 0, below the minimum of 0x80 for two bytes, and is refused. Surrogates and
    // values beyond U+10FFFF need no test of their own, as ByteOf finds no byte for them.
    if (cp < kMin[len]) return std::nullopt;
    const std::optional<char> b = ByteOf(cp);
    if (!b) return std::nullopt;
    out.push_back(*b);
    i += len;
  }
  return out;
}

char UpperCp1252(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (b >= 'a' && b <= 'z') return static_cast<char>(b - 0x20);
  // 0xF7 is the division sign; taking 0x20 from it would give 0xD7, the multiplication sign.
  if (b >= 0xE0 && b <= 0xFE && b != 0xF7) return static_cast<char>(b - 0x20);
  switch (b) {
    case 0x9A:
      return static_cast<char>(0x8A);  // š
    case 0x9C:
      return static_cast<char>(0x8C);  // œ
    case 0x9E:
      return static_cast<char>(0x8E);  // ž
    // ÿ cannot follow the 0x20 rule, which would turn it into 0xDF, the letter ß.
    case 0xFF:
      return static_cast<char>(0x9F);  // ÿ
    default:
      return c;
  }
}

// Orders by the byte values of the upper-case forms, not by any language's alphabet: "É" (0xC9)
// comes after "Z" (0x5A). The bytes are compared unsigned, or accented letters would sort before
// ASCII where char is signed. When one text begins the other, the shorter comes first.
int CompareIgnoreCase(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(UpperCp1252(a[i]));
    const auto y = static_cast<unsigned char>(UpperCp1252(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::string UpperCp1252(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = UpperCp1252(c);
  return upper;
}

bool SortsBeforeIgnoringCase(std::string_view a, std::string_view b) {
  const int c = CompareIgnoreCase(a, b);
  // The tie-break puts "A" before "a", so only identical texts tie and a sorted listing does not
  // depend on the input order.
  return c != 0 ? c < 0 : a < b;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  // Folding maps one byte to one byte, so texts of different lengths cannot be equal and the
  // comparison is skipped.
  return a.size() == b.size() && CompareIgnoreCase(a, b) == 0;
}

}  // namespace karvex
