// The small record layout of the record procedure's tests: 12-byte records of a 3-byte key (in
// use when not blank and its first byte is not NUL), a 5-byte "Name", a 3-byte "Note", and one
// spare byte outside the layout.
#ifndef KARVEX_TESTS_SCRUB_SMALL_LAYOUT_H_
#define KARVEX_TESTS_SCRUB_SMALL_LAYOUT_H_

#include "scrub/record_scrub.h"

namespace karvex::testing {

inline constexpr InUseCheck kKeyChecks[] = {{0, 3, InUseTest::kNotBlank},
                                            {0, 3, InUseTest::kFirstByteNotNul}};
inline constexpr FieldSpec kFields[] = {{"Name", 3, 5}, {"Note", 8, 3}};
inline constexpr RecordLayout kSmall{"modScrubSmall", 12, 11, kKeyChecks, kFields};

}  // namespace karvex::testing

#endif  // KARVEX_TESTS_SCRUB_SMALL_LAYOUT_H_
