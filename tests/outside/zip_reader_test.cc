/*
 * Builds small archives by hand, writes each to a temporary drive and reads its one entry back, to
 * pin down which error text a bad password or damaged data produces. The same five cases run for
 * stored and for deflated data. Content arrives through a sink that gathers the bytes, and it is
 * compared only where the read should succeed.
 */
#include "outside/zip_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "outside/raw_zip.h"
#include "platform/error.h"
#include "support/temp_drive.h"

namespace karvex {
namespace {

using testing::Crc32;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::OtherPassword;
using testing::RawEntry;
using testing::RawZip;
using testing::TempDrive;
using testing::ZipCryptoEntry;

class CollectSink : public ArchiveEntrySink {
 public:
  // Appends rather than assigns, so an entry delivered in several pieces still ends up whole.
  void EntryBytes(const uint8_t* bytes, size_t n) override {
    data.append(reinterpret_cast<const char*>(bytes), n);
  }
  std::string data;
};

// The leak check reads the entries through the same reader: a traditionally encrypted entry
// whose data fails after its one-byte password check passed is reported as what it may be, a
// wrong password or a damaged archive; a wrong password the check refuses is reported as such.
TEST(ArchiveReaderTest, ZipCryptoEntryFailingAfterItsPasswordCheckMayHaveTheWrongPassword) {
  TempDrive drive;
  std::string content;
  for (int i = 0; i < 60; ++i) content += "Harlan Oakes 12 Elm Row note " + std::to_string(i * 31);
  const std::string password = "Quill-42";
  for (const bool deflate : {false, true}) {
    // Three of the cases share this entry, so only the password given to the reader differs
    // between them.
    const RawEntry good = ZipCryptoEntry("CUST.001", content, deflate, password);
    // The flip at 50 hits index 62 of the encrypted data, past the 12-byte header, so the password
    // check still passes and only the content goes bad. The unencrypted case swaps the character
    // at index 49 and keeps the length, while its CRC is that of the intact content.
    struct Case {
      std::string what;
      RawEntry entry;
      std::string password;
      std::string says;  // empty: read whole
    } cases[] = {
        {"right password", good, password, ""},
        {"wrong password failing the check", good, OtherPassword(good.data, good.crc, false),
         "the password does not open CUST.001 in the archive C:\\ATT.CMP"},
        {"wrong password passing the check", good, OtherPassword(good.data, good.crc, true),
         "cannot read CUST.001 in the archive C:\\ATT.CMP: the password may be wrong"},
        {"damaged data", ZipCryptoEntry("CUST.001", content, deflate, password, 50), password,
         "the password may be wrong (it passed only the entry's one-byte check), or the archive "
         "is damaged"},
        {"damaged data without encryption",
         {"CUST.001", content.substr(0, 49) + "#" + content.substr(50), 0, Crc32(content),
          static_cast<uint32_t>(content.size())},
         password,
         "the archive C:\\ATT.CMP is damaged: CUST.001: CRC error"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what + (deflate ? ", deflated" : ", stored"));
      drive.WriteFile("C:\\ATT.CMP", RawZip({c.entry}));
      ArchiveReader reader("C:\\ATT.CMP", c.password);
      ASSERT_EQ(reader.entries().size(), 1u);
      EXPECT_EQ(reader.entries()[0].name, "CUST.001");
      CollectSink sink;
      if (c.says.empty()) {
        reader.ReadEntry(0, sink);
        EXPECT_EQ(sink.data, content);
        continue;
      }
      try {
        reader.ReadEntry(0, sink);
        ADD_FAILURE() << "no error";
      } catch (const Error& e) {
        EXPECT_THAT(e.what(), HasSubstr(c.says));
        // The message must not echo the password that was tried.
        EXPECT_THAT(e.what(), Not(HasSubstr(c.password)));
      }
    }
  }
}

}  // namespace
}  // namespace karvex
