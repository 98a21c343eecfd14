// Hand-made ZIP archives for the archive-reading tests: entries exactly as given, so that
// hostile names, lying headers and traditional encryption under a chosen password can be tried
// without a tool that refuses or randomises them.
#ifndef KARVEX_TESTS_OUTSIDE_RAW_ZIP_H_
#define KARVEX_TESTS_OUTSIDE_RAW_ZIP_H_

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace karvex::testing {

// One entry of a hand-made ZIP archive: `data` is stored as it is, under `method`, with the
// CRC and the uncompressed size the headers declare.
struct RawEntry {
  std::string name;
  std::string data;
  uint16_t method = 0;  // 0 stored, 8 deflated
  uint32_t crc = 0;
  uint32_t size = 0;
  uint16_t flags = 0;  // general purpose flags: bit 0, encrypted (by the traditional method)
};

// A ZIP archive of entries exactly as given, so that hostile names and lying headers can be
// tried without a tool that refuses them.
inline std::string RawZip(const std::vector<RawEntry>& entries) {
  auto u16 = [](std::string& s, uint16_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
  };
  auto u32 = [&](std::string& s, uint32_t v) {
    u16(s, static_cast<uint16_t>(v & 0xFFFF));
    u16(s, static_cast<uint16_t>(v >> 16));
  };
  std::string local, central;
  for (const RawEntry& e : entries) {
    const auto offset = static_cast<uint32_t>(local.size());
    u32(local, 0x04034B50);
    u16(local, 20);  // version needed
    u16(local, e.flags);
    u16(local, e.method);
    u16(local, 0);  // time
    u16(local, 0x21);
    u32(local, e.crc);
    u32(local, static_cast<uint32_t>(e.data.size()));
    u32(local, e.size);
    u16(local, static_cast<uint16_t>(e.name.size()));
    u16(local, 0);
    local += e.name + e.data;

    u32(central, 0x02014B50);
    u16(central, 20);
    u16(central, 20);
    u16(central, e.flags);
    u16(central, e.method);
    u16(central, 0);
    u16(central, 0x21);
    u32(central, e.crc);
    u32(central, static_cast<uint32_t>(e.data.size()));
    u32(central, e.size);
    u16(central, static_cast<uint16_t>(e.name.size()));
    u16(central, 0);  // extra
    u16(central, 0);  // comment
    u16(central, 0);  // disk
    u16(central, 0);  // internal attributes
    u32(central, 0);  // external attributes
    u32(central, offset);
    central += e.name;
  }
  std::string out = local + central;
  u32(out, 0x06054B50);
  u16(out, 0);
  u16(out, 0);
  u16(out, static_cast<uint16_t>(entries.size()));
  u16(out, static_cast<uint16_t>(entries.size()));
  u32(out, static_cast<uint32_t>(central.size()));
  u32(out, static_cast<uint32_t>(local.size()));
  u16(out, 0);
  return out;
}

inline uint32_t Crc32(const std::string& data) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Stored (uncompressed, unencrypted) entries under any names at all.
inline std::string StoredZip(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::vector<RawEntry> raw;
  for (const auto& [name, data] : entries) {
    raw.push_back({name, data, 0, Crc32(data), static_cast<uint32_t>(data.size())});
  }
  return RawZip(raw);
}

// `content` deflated (raw deflate, as ZIP stores it).
inline std::string Deflated(const std::string& content) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, content.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  z.avail_in = static_cast<uInt>(content.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The traditional (ZipCrypto) cipher's three keys, set up from a password.
class ZipCryptoKeys {
 public:
  explicit ZipCryptoKeys(const std::string& password) {
    for (char c : password) Update(static_cast<uint8_t>(c));
  }
  uint8_t Encrypt(uint8_t plain) {
    const uint8_t cipher = plain ^ Stream();
    Update(plain);
    return cipher;
  }
  uint8_t Decrypt(uint8_t cipher) {
    const uint8_t plain = cipher ^ Stream();
    Update(plain);
    return plain;
  }

 private:
  static uint32_t Crc(uint32_t crc, uint8_t b) {
    return static_cast<uint32_t>(get_crc_table()[(crc ^ b) & 0xFF]) ^ (crc >> 8);
  }
  uint8_t Stream() const {
    const uint16_t t = static_cast<uint16_t>(keys_[2] | 2);
    return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
  }
  void Update(uint8_t b) {
    keys_[0] = Crc(keys_[0], b);
    keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813 + 1;
    keys_[2] = Crc(keys_[2], static_cast<uint8_t>(keys_[1] >> 24));
  }
  uint32_t keys_[3] = {0x12345678, 0x23456789, 0x34567890};
};

// `data` (as stored: deflated or not) behind the 12-byte encryption header, encrypted under
// `password`. The header's last byte is the password check: the CRC's top byte.
inline std::string ZipCryptoEncrypted(const std::string& data, uint32_t crc,
                                      const std::string& password) {
  std::string plain = "fixed salt.";  // 11 bytes that a writer would choose at random
  plain += static_cast<char>(crc >> 24);
  plain += data;
  ZipCryptoKeys keys(password);
  std::string out;
  for (char c : plain) out += static_cast<char>(keys.Encrypt(static_cast<uint8_t>(c)));
  return out;
}

// The check byte that `password` reads from the encryption header of `encrypted`.
inline uint8_t ZipCryptoCheckByte(const std::string& encrypted, const std::string& password) {
  ZipCryptoKeys keys(password);
  uint8_t b = 0;
  for (size_t i = 0; i < 12; ++i) b = keys.Decrypt(static_cast<uint8_t>(encrypted[i]));
  return b;
}

// A password other than `password` that does (`passes` true) or does not pass the check byte
// of `encrypted`, whose entry has the CRC `crc` and the DOS time 0 (a reader may take the
// time's top byte as the check too).
inline std::string OtherPassword(const std::string& encrypted, uint32_t crc, bool passes) {
  for (int n = 0;; ++n) {
    const std::string candidate = "wrong-" + std::to_string(n);
    const uint8_t b = ZipCryptoCheckByte(encrypted, candidate);
    if (passes ? b == static_cast<uint8_t>(crc >> 24)
               : b != static_cast<uint8_t>(crc >> 24) && b != 0) {
      return candidate;
    }
  }
}

// An entry of `content` encrypted by the traditional method under `password`, deflated or
// stored; `flip_at` (when not negative) damages that byte of its encrypted data.
inline RawEntry ZipCryptoEntry(const std::string& name, const std::string& content, bool deflate,
                               const std::string& password, int flip_at = -1) {
  const uint32_t crc = Crc32(content);
  std::string data = ZipCryptoEncrypted(deflate ? Deflated(content) : content, crc, password);
  if (flip_at >= 0) data[12 + static_cast<size_t>(flip_at)] ^= 0x20;
  return {name,
          data,
          static_cast<uint16_t>(deflate ? 8 : 0),
          crc,
          static_cast<uint32_t>(content.size()),
          1};
}

}  // namespace karvex::testing

#endif  // KARVEX_TESTS_OUTSIDE_RAW_ZIP_H_
