/*
 * Checks that CreateControl maps an identifier string to the matching concrete control, and throws
 * an Error for a string that names none.
 */
#include "providers/create_control.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/error.h"
#include "providers/Picker.h"
#include "providers/Scrubber.h"

namespace karvex {
namespace {

TEST(CreateControlTest, CreatesEachControlByItsProgrammaticIdentifier) {
  std::unique_ptr<IAttachmentHolder> picker = CreateControl("Karvex.Picker");
  // The cast yields null for an empty pointer as well as for another type, so one check covers
  // both.
  EXPECT_NE(dynamic_cast<Picker*>(picker.get()), nullptr);
  std::unique_ptr<IAttachmentHolder> scrubber = CreateControl("Karvex.Scrubber");
  EXPECT_NE(dynamic_cast<Scrubber*>(scrubber.get()), nullptr);
  // Identifiers are compared as the registry compares them.
  EXPECT_NE(dynamic_cast<Scrubber*>(CreateControl("KARVEX.SCRUBBER").get()), nullptr);
  EXPECT_EQ(picker->MIMEType(), "application/x-zip-compressed");
}

TEST(CreateControlTest, AnUnknownIdentifierIsAnError) {
  // Near misses: the whole string must match, with no trimming and no partial match.
  for (const char* id :
       {"", "Picker", "Karvex.", "Karvex.Pickerx", "Other.Picker", " Karvex.Picker"}) {
    SCOPED_TRACE(id);
    try {
      CreateControl(id);
      ADD_FAILURE() << "created a control";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::kInvalidArgument);
      // With the quotes, the empty identifier is searched for as two quote characters; a bare
      // empty string would be found in any message.
      EXPECT_NE(std::string(e.what()).find(std::string("\"") + id + "\""), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace karvex
