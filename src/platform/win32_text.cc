#include "platform/win32_text.h"

#include "platform/cp1252.h"

namespace karvex {
namespace {

// The one 1252 byte of a code point, or nothing. ASCII and Latin-1 map to themselves except
// 0x80-0x9F, where 1252 has its own letters and signs; the five undefined bytes stand for
// the C1 controls of their value.
std::optional<char> ByteOf(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  // Through the UTF-8 table of cp1252.cc, so both sides of the seam agree on every byte.
  std::string utf8;
  if (c < 0x800) {
    utf8 += static_cast<char>(0xC0 | (c >> 6));
    utf8 += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    utf8 += static_cast<char>(0xE0 | (c >> 12));
    utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    utf8 += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    return std::nullopt;
  }
  const std::optional<std::string> one = Cp1252FromUtf8(utf8);
  if (!one || one->size() != 1) return std::nullopt;
  return (*one)[0];
}

// Calls `put(code_point_or_nullopt)` for each character of `text`.
template <typename Put>
void ForEachCodePoint(std::wstring_view text, Put put) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t u = static_cast<char16_t>(text[i]);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size()) {
      const char32_t low = static_cast<char16_t>(text[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        ++i;
        put(std::optional<char32_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00)));
        continue;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF) {
      put(std::optional<char32_t>());
      continue;
    }
    put(std::optional<char32_t>(u));
  }
}

}  // namespace

std::wstring WideFromCp1252(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (const char byte : text) {
    const auto b = static_cast<unsigned char>(byte);
    if (b < 0x80 || b >= 0xA0) {
      out += static_cast<wchar_t>(b);
      continue;
    }
    const std::string utf8 = Utf8FromCp1252(std::string_view(&byte, 1));
    // Two or three UTF-8 bytes, all in the Basic Multilingual Plane.
    const auto u0 = static_cast<unsigned char>(utf8[0]);
    char32_t c;
    if (utf8.size() == 2) {
      c = ((u0 & 0x1F) << 6) | (static_cast<unsigned char>(utf8[1]) & 0x3F);
    } else {
      c = ((u0 & 0x0F) << 12) | ((static_cast<unsigned char>(utf8[1]) & 0x3F) << 6) |
          (static_cast<unsigned char>(utf8[2]) & 0x3F);
    }
    out += static_cast<wchar_t>(c);
  }
  return out;
}

std::optional<std::string> Cp1252FromWide(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  bool ok = true;
  ForEachCodePoint(text, [&](std::optional<char32_t> c) {
    const std::optional<char> b = c ? ByteOf(*c) : std::nullopt;
    if (!b) {
      ok = false;
      return;
    }
    out += *b;
  });
  if (!ok) return std::nullopt;
  return out;
}

std::string Cp1252FromWideLossy(std::wstring_view text) {
  std::string out;
  ForEachCodePoint(text, [&](std::optional<char32_t> c) {
    const std::optional<char> b = c ? ByteOf(*c) : std::nullopt;
    out += b ? *b : '?';
  });
  return out;
}

}  // namespace karvex
