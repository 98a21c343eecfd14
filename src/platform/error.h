// The project's runtime error, and the "abandon only this step" helper.
//
// Operations report their outcome as Booleans or status numbers; a runtime error (a file that
// cannot be opened, a full disk, a path through a drive that is not mapped) is an Error thrown
// from the place that met it. Routines that run with tolerant error handling wrap each step in
// ErrorTrap::Run, which keeps the error pending and lets the routine go on with the next step.
#ifndef KARVEX_PLATFORM_ERROR_H_
#define KARVEX_PLATFORM_ERROR_H_

#include <cstdint>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace karvex {

enum class ErrorKind {
  kNotFound,         // file, folder or drive does not exist
  kAccessDenied,     // permission or read-only
  kInUse,            // held open by another program (a sharing or lock violation)
  kNoSpace,          // the disk is full
  kIoError,          // the device failed
  kAlreadyExists,    // the target of a create or rename exists
  kBadPath,          // a path that cannot be mapped or parsed
  kBadData,          // a file whose content is not what its format says
  kNotAFile,         // a FIFO, socket or device where a regular file is read
  kInvalidArgument,  // a caller's mistake
  kOther,
};

class Error : public std::runtime_error {
 public:
  Error(ErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  // An error about one file, "<action> <subject>: <reason>" ("cannot open C:\DATA\CUST.001
  // (/srv/c/DATA/CUST.001): a FIFO, not a regular file"), whose parts a caller can put into
  // a message of its own.
  Error(ErrorKind kind, const std::string& action, const std::string& subject,
        const std::string& reason)
      : std::runtime_error(action + " " + subject + ": " + reason),
        kind_(kind),
        subject_(subject),
        reason_(reason) {}
  ErrorKind kind() const { return kind_; }
  // The file as the message names it, and what is wrong with it; both empty for an error
  // that has no such parts.
  const std::string& subject() const { return subject_; }
  const std::string& reason() const { return reason_; }

 private:
  ErrorKind kind_;
  std::string subject_;
  std::string reason_;
};

// The error for a file that yielded `bytes_read` bytes where it held `size_at_open` when it
// was opened: it was cut short or grew while it was read, so nothing read from it is the
// whole file. `action` and `subject` as for Error ("cannot copy", the file).
inline Error ChangedWhileReadError(const std::string& action, const std::string& subject,
                                   uint64_t size_at_open, uint64_t bytes_read) {
  return Error(ErrorKind::kIoError, action, subject,
               std::string(bytes_read < size_at_open ? "cut short" : "grown") +
                   " while it was read (" + std::to_string(bytes_read) + " bytes where it held " +
                   std::to_string(size_at_open) + " when opened)");
}

// Runs steps with "on error, resume with the next step" semantics. The latest error stays
// pending until Clear(): each failing step replaces the error of an earlier one, as the
// system's error state does, and a step that completes leaves it as it is.
class ErrorTrap {
 public:
  // Runs `step`; returns true when it completed, false when it threw (the error is kept).
  template <typename Step>
  bool Run(Step&& step) noexcept {
    try {
      std::forward<Step>(step)();
      return true;
    } catch (const Error& e) {
      pending_ = e;
    } catch (const std::bad_alloc&) {
      pending_ = Error(ErrorKind::kOther, "out of memory");
    } catch (const std::exception& e) {
      pending_ = Error(ErrorKind::kOther, e.what());
    } catch (...) {
      pending_ = Error(ErrorKind::kOther, "unknown error");
    }
    return false;
  }

  bool has_pending() const { return pending_.has_value(); }
  const std::optional<Error>& pending() const { return pending_; }
  void Clear() { pending_.reset(); }

 private:
  std::optional<Error> pending_;
};

}  // namespace karvex

#endif  // KARVEX_PLATFORM_ERROR_H_
