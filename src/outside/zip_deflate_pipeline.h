// Deflates the files of an archive on worker threads, ahead of libzip, so that libzip itself
// only encrypts and writes. Each file is cut into chunks; every chunk is deflated on its own
// (by libdeflate where the build has it, else by zlib with the 32 KiB before it as dictionary)
// and ends on a byte boundary, the last one ends the stream, so the chunks joined in order are
// one deflate stream of the file.
//
// The files are read on the calling thread only (the thread that runs zip_close), through
// CurrentEnv(); the workers see nothing but memory. At most a fixed number of chunks are read
// ahead, so memory does not grow with the size of the files. The pipeline starts the Env's
// step "Packing" with the inputs' sizes and reports each chunk's bytes as libzip takes them,
// on the calling thread too.
#ifndef KARVEX_OUTSIDE_ZIP_DEFLATE_PIPELINE_H_
#define KARVEX_OUTSIDE_ZIP_DEFLATE_PIPELINE_H_

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "outside/zip_api.h"
#include "platform/error.h"

namespace karvex {

class ChunkCompressor;

class DeflatePipeline {
 public:
  struct Input {
    std::string path;  // Windows path of the file
    uint64_t size;     // its length when it was listed: exactly this many bytes are read
    // One of a folder's data files as ListDataFiles listed it, opened as FileAccess::kReadData.
    bool data = false;
  };

  // The size of the chunks the files are cut into unless the caller names another: larger
  // ones compress a little better (each starts without a dictionary) and take more memory.
  static constexpr size_t kDefaultChunkBytes = 512 * 1024;

  // `level` is the compression level (libdeflate's 1 to 12; zlib, without libdeflate, takes at
  // most 9); `threads` the number of workers (at least one is used).
  DeflatePipeline(std::vector<Input> inputs, int level, unsigned threads,
                  size_t chunk_bytes = kDefaultChunkBytes);
  ~DeflatePipeline();
  DeflatePipeline(const DeflatePipeline&) = delete;
  DeflatePipeline& operator=(const DeflatePipeline&) = delete;

  // A libzip source with the deflated data of input `index`. Its stat reports deflate, the
  // size and `mtime`, and once the data has been read to its end the CRC-32, so libzip writes
  // the data as it is. The sources must be opened and read in index order, each once, which is
  // what zip_close does. A source fails its read when its file could not be opened or read.
  zip_source_t* NewEntrySource(size_t index, time_t mtime, zip_error_t* error);

  // The first input whose file could not be opened or read, if any, and the reason and its
  // kind.
  std::optional<size_t> failed_input() const;
  const std::string& failure_message() const;
  ErrorKind failure_kind() const;
  // What ended a source's read that is no fault of its file, if anything: Interrupted (an
  // interrupt is held; checked before each chunk is read) or std::bad_alloc. libzip sees only
  // a failed read; the caller rethrows it once libzip has given up.
  std::exception_ptr escaped() const;

 private:
  struct Job;
  struct Shared;
  class EntrySource;

  // Deflates one chunk into job->out; each worker reuses its compressor and scratch buffer.
  static void DeflateJob(ChunkCompressor& compressor, Job* job,
                         std::vector<unsigned char>& scratch);
  void Fill();
  void ReadNextChunk();
  void MarkFailed(size_t input, const Error& error);
  Job* WaitFront(size_t input);
  void PopFront();

  std::vector<Input> inputs_;
  size_t chunk_bytes_;
  std::unique_ptr<Shared> shared_;

  // Reader state, on the calling thread.
  struct Reader;
  std::unique_ptr<Reader> reader_;
};

}  // namespace karvex

#endif  // KARVEX_OUTSIDE_ZIP_DEFLATE_PIPELINE_H_
