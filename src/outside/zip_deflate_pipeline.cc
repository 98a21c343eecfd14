#include "outside/zip_deflate_pipeline.h"

#include <libdeflate.h>
#include <zlib.h>  // crc32_combine: the chunks' checksums joined into the entry's

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "outside/deflate_join.h"
#include "platform/env.h"
#include "platform/error.h"
#include "platform/terminal.h"

namespace karvex {
namespace {

// Chunks read ahead per worker, of the default size: enough to keep every worker busy while
// libzip encrypts. Larger chunks are read ahead by the same bytes, but at least one per worker
// and two more.
constexpr size_t kChunksAheadPerWorker = 2;

}  // namespace

struct DeflatePipeline::Job {
  size_t input = 0;
  bool last = false;         // the final chunk of its file
  bool read_failed = false;  // a marker: the file could not be opened or read here
  std::vector<unsigned char> in;
  uint64_t in_size = 0;
  std::vector<unsigned char> out;
  uint32_t crc = 0;
  bool deflate_failed = false;
  bool out_of_memory = false;  // why the deflate failed
  bool done = false;           // guarded by Shared::mu
};

struct DeflatePipeline::Shared {
  std::mutex mu;
  std::vector<std::vector<unsigned char>> spare_inputs;  // input buffers to read into again
  std::condition_variable work_ready;
  std::condition_variable job_done;
  std::deque<Job*> todo;
  bool stop = false;
  std::vector<std::thread> workers;
};

struct DeflatePipeline::Reader {
  std::deque<std::unique_ptr<Job>> ahead;  // read, in input order; the front is consumed next
  size_t max_ahead = kChunksAheadPerWorker;
  size_t input = 0;  // the file being read
  uint64_t offset = 0;
  std::unique_ptr<File> file;
  std::optional<size_t> failed;
  std::string failure;
  ErrorKind failure_kind = ErrorKind::kIoError;
  // What stopped a source's read that is no fault of its file (an interrupt, memory running
  // out): libzip sees only that the read failed.
  std::exception_ptr escaped;
};

// A worker's compressor: libdeflate, which compresses whole buffers smaller than zlib at the
// same speed. Each chunk is a stream of its own, without the chunk before it as dictionary;
// every stream but a file's last is made to continue (MakeStreamContinue), so that the
// streams joined in order are one.
class ChunkCompressor {
 public:
  explicit ChunkCompressor(int level) : compressor_(libdeflate_alloc_compressor(level)) {}
  ~ChunkCompressor() {
    if (compressor_ != nullptr) libdeflate_free_compressor(compressor_);
  }
  ChunkCompressor(const ChunkCompressor&) = delete;
  ChunkCompressor& operator=(const ChunkCompressor&) = delete;

  bool ready() const { return compressor_ != nullptr; }

  static uint32_t Crc(const std::vector<unsigned char>& in) {
    return libdeflate_crc32(0, in.data(), in.size());
  }

  bool Compress(const std::vector<unsigned char>& in, bool last, std::vector<unsigned char>& out) {
    out.resize(libdeflate_deflate_compress_bound(compressor_, in.size()));
    const size_t produced =
        libdeflate_deflate_compress(compressor_, in.data(), in.size(), out.data(), out.size());
    if (produced == 0) return false;
    out.resize(produced);
    return last || MakeStreamContinue(out);
  }

 private:
  libdeflate_compressor* compressor_;
};

// The chunk is compressed into the worker's scratch buffer, which keeps its capacity from chunk
// to chunk, and only the compressed bytes are copied out; the input buffer goes back to the
// reader (Shared::spare_inputs). Buffers of half a megabyte allocated and freed on different
// threads for every chunk would otherwise scatter the heap, and memory would grow with the
// size of the archive.
void DeflatePipeline::DeflateJob(ChunkCompressor& compressor, Job* job,
                                 std::vector<unsigned char>& scratch) {
  job->crc = ChunkCompressor::Crc(job->in);
  if (!compressor.Compress(job->in, job->last, scratch)) {
    job->deflate_failed = true;
    return;
  }
  job->out.assign(scratch.begin(), scratch.end());
  job->in_size = job->in.size();
}

DeflatePipeline::DeflatePipeline(std::vector<Input> inputs, int level, unsigned threads,
                                 size_t chunk_bytes)
    : inputs_(std::move(inputs)),
      chunk_bytes_(std::max<size_t>(1, chunk_bytes)),
      shared_(new Shared),
      reader_(new Reader) {
  uint64_t total = 0;
  for (const Input& input : inputs_) total += input.size;
  CurrentEnv()->StartWork("Packing", total);
  threads = std::max(1u, threads);
  reader_->max_ahead = std::max<size_t>(
      kChunksAheadPerWorker * threads * kDefaultChunkBytes / chunk_bytes_, threads + 2);
  for (unsigned t = 0; t < threads; ++t) {
    try {
      shared_->workers.emplace_back([shared = shared_.get(), level] {
        ChunkCompressor compressor(level);
        std::vector<unsigned char> scratch;
        for (;;) {
          Job* job;
          {
            std::unique_lock<std::mutex> lock(shared->mu);
            shared->work_ready.wait(lock, [&] { return shared->stop || !shared->todo.empty(); });
            if (shared->stop) break;
            job = shared->todo.front();
            shared->todo.pop_front();
          }
          job->deflate_failed = !compressor.ready();
          if (compressor.ready()) {
            try {
              DeflateJob(compressor, job, scratch);
            } catch (const std::exception&) {
              // Out of memory: the entry fails, the worker lives on.
              job->deflate_failed = true;
              job->out_of_memory = true;
            }
          }
          {
            std::lock_guard<std::mutex> lock(shared->mu);
            job->in.clear();
            shared->spare_inputs.push_back(std::move(job->in));
            job->done = true;
          }
          shared->job_done.notify_all();
        }
      });
    } catch (const std::system_error&) {
      // A process out of threads builds with the workers it got; without any it cannot.
      if (shared_->workers.empty()) {
        throw Error(ErrorKind::kOther, "cannot start a thread to compress the archive");
      }
      break;
    }
  }
}

DeflatePipeline::~DeflatePipeline() {
  {
    std::lock_guard<std::mutex> lock(shared_->mu);
    shared_->stop = true;
  }
  shared_->work_ready.notify_all();
  for (std::thread& worker : shared_->workers) worker.join();
}

std::optional<size_t> DeflatePipeline::failed_input() const { return reader_->failed; }

const std::string& DeflatePipeline::failure_message() const { return reader_->failure; }

ErrorKind DeflatePipeline::failure_kind() const { return reader_->failure_kind; }

std::exception_ptr DeflatePipeline::escaped() const { return reader_->escaped; }

void DeflatePipeline::MarkFailed(size_t input, const Error& error) {
  Reader& r = *reader_;
  if (!r.failed) {
    r.failed = input;
    r.failure = error.what();
    r.failure_kind = error.kind();
  }
  auto marker = std::make_unique<Job>();
  marker->input = input;
  marker->read_failed = true;
  marker->done = true;
  r.ahead.push_back(std::move(marker));
  r.file.reset();
  r.offset = 0;
  ++r.input;
}

void DeflatePipeline::ReadNextChunk() {
  // Between two chunks, so that the pack of a large file stops within moments; it is no
  // fault of the file, which MarkFailed would make it.
  StopIfInterrupted();
  Reader& r = *reader_;
  const Input& in = inputs_[r.input];
  auto job = std::make_unique<Job>();
  job->input = r.input;
  {
    std::lock_guard<std::mutex> lock(shared_->mu);
    if (!shared_->spare_inputs.empty()) {
      job->in = std::move(shared_->spare_inputs.back());
      shared_->spare_inputs.pop_back();
    }
  }
  try {
    if (!r.file) {
      r.file = CurrentEnv()->OpenFile(in.path, in.data ? FileAccess::kReadData : FileAccess::kRead);
    }
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(chunk_bytes_, in.size - r.offset));
    job->in.resize(wanted);
    size_t got = 0;
    while (got < wanted) {
      size_t n = r.file->ReadAt(r.offset + got, job->in.data() + got, wanted - got);
      if (n == 0) break;
      got += n;
    }
    job->in.resize(got);
    // An entry of fewer or more bytes than the file held when it was listed would pass for the
    // whole file: the file cannot be read as it is.
    if (got < wanted) {
      throw ChangedWhileReadError("cannot read", in.path, in.size, r.offset + got);
    }
    job->last = r.offset + got >= in.size;
    if (job->last) {
      char probe;
      if (r.file->ReadAt(in.size, &probe, 1) != 0) {
        throw ChangedWhileReadError("cannot read", in.path, in.size, r.file->Size());
      }
    }
  } catch (const Error& e) {
    MarkFailed(r.input, e);
    return;
  }
  r.offset += job->in.size();
  if (job->last) {
    r.file.reset();
    r.offset = 0;
    ++r.input;
  }
  Job* raw = job.get();
  r.ahead.push_back(std::move(job));
  {
    std::lock_guard<std::mutex> lock(shared_->mu);
    shared_->todo.push_back(raw);
  }
  shared_->work_ready.notify_one();
}

void DeflatePipeline::Fill() {
  Reader& r = *reader_;
  while (r.ahead.size() < r.max_ahead && r.input < inputs_.size()) ReadNextChunk();
}

DeflatePipeline::Job* DeflatePipeline::WaitFront(size_t input) {
  Reader& r = *reader_;
  // Chunks of an earlier file that libzip gave up on are of no further use.
  while (!r.ahead.empty() && r.ahead.front()->input < input) PopFront();
  Fill();
  if (r.ahead.empty() || r.ahead.front()->input != input) return nullptr;
  Job* job = r.ahead.front().get();
  std::unique_lock<std::mutex> lock(shared_->mu);
  shared_->job_done.wait(lock, [&] { return job->done; });
  return job;
}

void DeflatePipeline::PopFront() {
  Reader& r = *reader_;
  Job* job = r.ahead.front().get();
  {
    // A job still queued or being deflated must not be freed under a worker.
    std::unique_lock<std::mutex> lock(shared_->mu);
    auto it = std::find(shared_->todo.begin(), shared_->todo.end(), job);
    if (it != shared_->todo.end()) {
      shared_->todo.erase(it);
    } else {
      shared_->job_done.wait(lock, [&] { return job->done; });
    }
  }
  r.ahead.pop_front();
}

class DeflatePipeline::EntrySource {
 public:
  EntrySource(DeflatePipeline* pipeline, size_t index, time_t mtime)
      : pipeline_(pipeline), index_(index), mtime_(mtime) {
    zip_error_init(&error_);
  }
  ~EntrySource() { zip_error_fini(&error_); }

  static zip_int64_t Callback(void* self, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* source = static_cast<EntrySource*>(self);
    if (cmd == ZIP_SOURCE_FREE) {
      delete source;
      return 0;
    }
    try {
      return source->Handle(data, len, cmd);
    } catch (...) {
      Reader& r = *source->pipeline_->reader_;
      if (!r.escaped) r.escaped = std::current_exception();
      zip_error_set(&source->error_, ZIP_ER_MEMORY, 0);
      return -1;
    }
  }

 private:
  zip_int64_t Handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    switch (cmd) {
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              -1);
      case ZIP_SOURCE_OPEN:
        if (opened_) {
          zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
          return -1;
        }
        opened_ = true;
        return 0;
      case ZIP_SOURCE_CLOSE:
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &error_);
        if (st == nullptr) return -1;
        zip_stat_init(st);
        st->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_MTIME;
        st->comp_method = ZIP_CM_DEFLATE;
        st->mtime = mtime_;
        st->size = at_end_ ? size_ : pipeline_->inputs_[index_].size;
        if (at_end_) {
          st->valid |= ZIP_STAT_CRC | ZIP_STAT_COMP_SIZE;
          st->crc = crc_;
          st->comp_size = comp_size_;
        }
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_READ:
        return Read(static_cast<unsigned char*>(data), len);
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, len);
      default:
        zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  zip_int64_t Read(unsigned char* buf, zip_uint64_t len) {
    zip_uint64_t copied = 0;
    while (copied < len && !at_end_) {
      Job* job = pipeline_->WaitFront(index_);
      if (job == nullptr) {
        zip_error_set(&error_, ZIP_ER_INTERNAL, 0);
        return -1;
      }
      if (job->read_failed) {
        zip_error_set(&error_, ZIP_ER_READ, 0);
        return -1;
      }
      if (job->deflate_failed) {
        if (job->out_of_memory) throw std::bad_alloc();
        zip_error_set(&error_, ZIP_ER_ZLIB, 0);
        return -1;
      }
      const size_t n =
          static_cast<size_t>(std::min<uint64_t>(len - copied, job->out.size() - pos_));
      std::memcpy(buf + copied, job->out.data() + pos_, n);
      copied += n;
      pos_ += n;
      if (pos_ == job->out.size()) {
        crc_ = static_cast<uint32_t>(
            crc32_combine(crc_, job->crc, static_cast<z_off_t>(job->in_size)));
        size_ += job->in_size;
        comp_size_ += job->out.size();
        at_end_ = job->last;
        pos_ = 0;
        CurrentEnv()->ReportWork(job->in_size);
        pipeline_->PopFront();
      }
    }
    return static_cast<zip_int64_t>(copied);
  }

  DeflatePipeline* pipeline_;
  size_t index_;
  time_t mtime_;
  zip_error_t error_;
  bool opened_ = false;
  bool at_end_ = false;
  size_t pos_ = 0;  // bytes of the front chunk already handed out
  uint32_t crc_ = 0;
  uint64_t size_ = 0;
  uint64_t comp_size_ = 0;
};

zip_source_t* DeflatePipeline::NewEntrySource(size_t index, time_t mtime, zip_error_t* error) {
  auto* self = new EntrySource(this, index, mtime);
  zip_source_t* source = zip_source_function_create(&EntrySource::Callback, self, error);
  if (source == nullptr) delete self;
  return source;
}

}  // namespace karvex
