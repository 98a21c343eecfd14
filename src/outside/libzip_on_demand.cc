// libzip, loaded the first time an archive is read or written rather than when the component
// is loaded: libzip brings the cryptography library with it, whose thousands of relocations
// would otherwise be paid by every start of the command, also by one that never touches an
// archive. The functions below carry libzip's own names and signatures (this layer is the only
// one that includes zip.h); each forwards to the loaded library. Every function is named once,
// in KARVEX_LIBZIP_FUNCTIONS, which gives the table of loaded addresses, their loading and the
// forwarders alike. The first call throws karvex::Error when libzip cannot be loaded; the
// compression control's first call comes from its own code, never from inside libzip.
#include <cstdarg>
#include <string>

#include "outside/zip_api.h"
#include "platform/env.h"
#include "platform/error.h"

// Each function libzip is asked for: X(return type, name, (parameters), (arguments)).
// clang-format off
#define KARVEX_LIBZIP_FUNCTIONS(X) \
  X(int, zip_close, (zip_t* a0), (a0)) \
  X(void, zip_discard, (zip_t* a0), (a0)) \
  X(zip_t*, zip_open_from_source, (zip_source_t* a0, int a1, zip_error_t* a2), (a0, a1, a2)) \
  X(zip_error_t*, zip_get_error, (zip_t* a0), (a0)) \
  X(const char*, zip_strerror, (zip_t* a0), (a0)) \
  X(const char*, zip_get_name, (zip_t* a0, zip_uint64_t a1, zip_flags_t a2), (a0, a1, a2)) \
  X(zip_int64_t, zip_get_num_entries, (zip_t* a0, zip_flags_t a1), (a0, a1)) \
  X(int, zip_stat_index, (zip_t* a0, zip_uint64_t a1, zip_flags_t a2, zip_stat_t* a3), (a0, a1, a2, a3)) \
  X(void, zip_stat_init, (zip_stat_t* a0), (a0)) \
  X(zip_file_t*, zip_fopen_index, (zip_t* a0, zip_uint64_t a1, zip_flags_t a2), (a0, a1, a2)) \
  X(zip_int64_t, zip_fread, (zip_file_t* a0, void* a1, zip_uint64_t a2), (a0, a1, a2)) \
  X(int, zip_fclose, (zip_file_t* a0), (a0)) \
  X(zip_error_t*, zip_file_get_error, (zip_file_t* a0), (a0)) \
  X(zip_int64_t, zip_file_add, (zip_t* a0, const char* a1, zip_source_t* a2, zip_flags_t a3), (a0, a1, a2, a3)) \
  X(int, zip_set_file_compression, (zip_t* a0, zip_uint64_t a1, zip_int32_t a2, zip_uint32_t a3), (a0, a1, a2, a3)) \
  X(int, zip_file_set_encryption, (zip_t* a0, zip_uint64_t a1, zip_uint16_t a2, const char* a3), (a0, a1, a2, a3)) \
  X(int, zip_set_default_password, (zip_t* a0, const char* a1), (a0, a1)) \
  X(int, zip_encryption_method_supported, (zip_uint16_t a0, int a1), (a0, a1)) \
  X(zip_source_t*, zip_source_function_create, (zip_source_callback a0, void* a1, zip_error_t* a2), (a0, a1, a2)) \
  X(void, zip_source_free, (zip_source_t* a0), (a0)) \
  X(zip_int64_t, zip_source_seek_compute_offset, (zip_uint64_t a0, zip_uint64_t a1, void* a2, zip_uint64_t a3, zip_error_t* a4), (a0, a1, a2, a3, a4)) \
  X(void, zip_error_init, (zip_error_t* a0), (a0)) \
  X(void, zip_error_fini, (zip_error_t* a0), (a0)) \
  X(void, zip_error_set, (zip_error_t* a0, int a1, int a2), (a0, a1, a2)) \
  X(int, zip_error_code_zip, (const zip_error_t* a0), (a0)) \
  X(const char*, zip_error_strerror, (zip_error_t* a0), (a0)) \
  X(zip_int64_t, zip_error_to_data, (const zip_error_t* a0, void* a1, zip_uint64_t a2), (a0, a1, a2))
// clang-format on

namespace karvex {
namespace {

struct LibzipApi {
#define KARVEX_LIBZIP_MEMBER(ret, name, params, args) decltype(&::name) name = nullptr;
  KARVEX_LIBZIP_FUNCTIONS(KARVEX_LIBZIP_MEMBER)
#undef KARVEX_LIBZIP_MEMBER
};

template <typename F>
void Load(F& f, const char* name) {
  f = reinterpret_cast<F>(Env::Default()->LibraryFunction(KARVEX_LIBZIP_SONAME, name));
}

const LibzipApi& Api() {
  // A failed load throws out of the initialisation, so the next call tries again.
  static const LibzipApi api = [] {
    LibzipApi api;
#define KARVEX_LIBZIP_LOAD(ret, name, params, args) Load(api.name, #name);
    KARVEX_LIBZIP_FUNCTIONS(KARVEX_LIBZIP_LOAD)
#undef KARVEX_LIBZIP_LOAD
    return api;
  }();
  return api;
}

}  // namespace
}  // namespace karvex

using karvex::Api;

extern "C" {

#define KARVEX_LIBZIP_FORWARD(ret, name, params, args) \
  ret name params { return Api().name args; }
KARVEX_LIBZIP_FUNCTIONS(KARVEX_LIBZIP_FORWARD)
#undef KARVEX_LIBZIP_FORWARD

// Only builds a bit mask; nothing to forward.
zip_int64_t zip_source_make_command_bitmap(zip_source_cmd_t first, ...) {
  zip_int64_t bitmap = ZIP_SOURCE_MAKE_COMMAND_BITMASK(first);
  va_list commands;
  va_start(commands, first);
  for (;;) {
    const int command = va_arg(commands, int);
    if (command < 0) break;
    bitmap |= ZIP_SOURCE_MAKE_COMMAND_BITMASK(command);
  }
  va_end(commands);
  return bitmap;
}

}  // extern "C"
