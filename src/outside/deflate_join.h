// Joining whole deflate streams into one.
//
// A compressor that works on whole buffers (libdeflate) ends every stream with a final block.
// To join the streams of consecutive chunks into the one deflate stream of a ZIP entry, every
// stream but the last must instead end on a byte boundary without ending the data: its final
// block's BFINAL bit is cleared, and an empty stored block (what a zlib sync flush writes)
// brings it to the next byte.
#ifndef KARVEX_OUTSIDE_DEFLATE_JOIN_H_
#define KARVEX_OUTSIDE_DEFLATE_JOIN_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace karvex {

// The bit offset (from the first byte's lowest bit) of the header of the final block of the
// raw deflate stream in `data`, and the bit offset just past that block. Empty when the data
// is not a complete, well-formed deflate stream.
struct FinalBlock {
  uint64_t header_bit;
  uint64_t end_bit;
};
std::optional<FinalBlock> FindFinalBlock(const uint8_t* data, size_t size);

// Turns the complete deflate stream in `stream` into one that continues: its final block is no
// longer final, and an empty stored block ends it on a byte boundary. False (the stream left
// as it was) when it is not a well-formed deflate stream.
bool MakeStreamContinue(std::vector<unsigned char>& stream);

}  // namespace karvex

#endif  // KARVEX_OUTSIDE_DEFLATE_JOIN_H_
