// libzip, loaded the first time an archive is read or written rather than when the component
// is loaded: libzip brings the cryptography library with it, whose thousands of relocations
// would otherwise be paid by every start of the command, also by one that never touches an
// archive. The functions below carry libzip's own names and signatures (this layer is the only
// one that includes zip.h); each forwards to the loaded library. The first call throws
// karvex::Error when libzip cannot be loaded; the compression control's first call comes from
// its own code, never from inside libzip.
#include "outside/zip_api.h"

#include <cstdarg>
#include <string>

#include "platform/env.h"
#include "platform/error.h"

namespace karvex {
namespace {

struct LibzipApi {
  decltype(&::zip_close) zip_close;
  decltype(&::zip_discard) zip_discard;
  decltype(&::zip_open_from_source) zip_open_from_source;
  decltype(&::zip_get_error) zip_get_error;
  decltype(&::zip_strerror) zip_strerror;
  decltype(&::zip_get_name) zip_get_name;
  decltype(&::zip_get_num_entries) zip_get_num_entries;
  decltype(&::zip_stat_index) zip_stat_index;
  decltype(&::zip_stat_init) zip_stat_init;
  decltype(&::zip_fopen_index) zip_fopen_index;
  decltype(&::zip_fread) zip_fread;
  decltype(&::zip_fclose) zip_fclose;
  decltype(&::zip_file_get_error) zip_file_get_error;
  decltype(&::zip_file_add) zip_file_add;
  decltype(&::zip_set_file_compression) zip_set_file_compression;
  decltype(&::zip_file_set_encryption) zip_file_set_encryption;
  decltype(&::zip_set_default_password) zip_set_default_password;
  decltype(&::zip_encryption_method_supported) zip_encryption_method_supported;
  decltype(&::zip_source_function_create) zip_source_function_create;
  decltype(&::zip_source_free) zip_source_free;
  decltype(&::zip_source_seek_compute_offset) zip_source_seek_compute_offset;
  decltype(&::zip_error_init) zip_error_init;
  decltype(&::zip_error_fini) zip_error_fini;
  decltype(&::zip_error_set) zip_error_set;
  decltype(&::zip_error_code_zip) zip_error_code_zip;
  decltype(&::zip_error_strerror) zip_error_strerror;
  decltype(&::zip_error_to_data) zip_error_to_data;
};

template <typename F>
void Load(F& f, const char* name) {
  f = reinterpret_cast<F>(Env::Default()->LibraryFunction(KARVEX_LIBZIP_SONAME, name));
}

const LibzipApi& Api() {
  // A failed load throws out of the initialisation, so the next call tries again.
  static const LibzipApi api = [] {
    LibzipApi api;
    Load(api.zip_close, "zip_close");
    Load(api.zip_discard, "zip_discard");
    Load(api.zip_open_from_source, "zip_open_from_source");
    Load(api.zip_get_error, "zip_get_error");
    Load(api.zip_strerror, "zip_strerror");
    Load(api.zip_get_name, "zip_get_name");
    Load(api.zip_get_num_entries, "zip_get_num_entries");
    Load(api.zip_stat_index, "zip_stat_index");
    Load(api.zip_stat_init, "zip_stat_init");
    Load(api.zip_fopen_index, "zip_fopen_index");
    Load(api.zip_fread, "zip_fread");
    Load(api.zip_fclose, "zip_fclose");
    Load(api.zip_file_get_error, "zip_file_get_error");
    Load(api.zip_file_add, "zip_file_add");
    Load(api.zip_set_file_compression, "zip_set_file_compression");
    Load(api.zip_file_set_encryption, "zip_file_set_encryption");
    Load(api.zip_set_default_password, "zip_set_default_password");
    Load(api.zip_encryption_method_supported, "zip_encryption_method_supported");
    Load(api.zip_source_function_create, "zip_source_function_create");
    Load(api.zip_source_free, "zip_source_free");
    Load(api.zip_source_seek_compute_offset, "zip_source_seek_compute_offset");
    Load(api.zip_error_init, "zip_error_init");
    Load(api.zip_error_fini, "zip_error_fini");
    Load(api.zip_error_set, "zip_error_set");
    Load(api.zip_error_code_zip, "zip_error_code_zip");
    Load(api.zip_error_strerror, "zip_error_strerror");
    Load(api.zip_error_to_data, "zip_error_to_data");
    return api;
  }();
  return api;
}

}  // namespace
}  // namespace karvex

using karvex::Api;

extern "C" {

int zip_close(zip_t* a0) { return Api().zip_close(a0); }
void zip_discard(zip_t* a0) { Api().zip_discard(a0); }
zip_t* zip_open_from_source(zip_source_t* a0, int a1, zip_error_t* a2) { return Api().zip_open_from_source(a0, a1, a2); }
zip_error_t* zip_get_error(zip_t* a0) { return Api().zip_get_error(a0); }
const char* zip_strerror(zip_t* a0) { return Api().zip_strerror(a0); }
const char* zip_get_name(zip_t* a0, zip_uint64_t a1, zip_flags_t a2) { return Api().zip_get_name(a0, a1, a2); }
zip_int64_t zip_get_num_entries(zip_t* a0, zip_flags_t a1) { return Api().zip_get_num_entries(a0, a1); }
int zip_stat_index(zip_t* a0, zip_uint64_t a1, zip_flags_t a2, zip_stat_t* a3) { return Api().zip_stat_index(a0, a1, a2, a3); }
void zip_stat_init(zip_stat_t* a0) { Api().zip_stat_init(a0); }
zip_file_t* zip_fopen_index(zip_t* a0, zip_uint64_t a1, zip_flags_t a2) { return Api().zip_fopen_index(a0, a1, a2); }
zip_int64_t zip_fread(zip_file_t* a0, void* a1, zip_uint64_t a2) { return Api().zip_fread(a0, a1, a2); }
int zip_fclose(zip_file_t* a0) { return Api().zip_fclose(a0); }
zip_error_t* zip_file_get_error(zip_file_t* a0) { return Api().zip_file_get_error(a0); }
zip_int64_t zip_file_add(zip_t* a0, const char* a1, zip_source_t* a2, zip_flags_t a3) { return Api().zip_file_add(a0, a1, a2, a3); }
int zip_set_file_compression(zip_t* a0, zip_uint64_t a1, zip_int32_t a2, zip_uint32_t a3) { return Api().zip_set_file_compression(a0, a1, a2, a3); }
int zip_file_set_encryption(zip_t* a0, zip_uint64_t a1, zip_uint16_t a2, const char* a3) { return Api().zip_file_set_encryption(a0, a1, a2, a3); }
int zip_set_default_password(zip_t* a0, const char* a1) { return Api().zip_set_default_password(a0, a1); }
int zip_encryption_method_supported(zip_uint16_t a0, int a1) { return Api().zip_encryption_method_supported(a0, a1); }
zip_source_t* zip_source_function_create(zip_source_callback a0, void* a1, zip_error_t* a2) { return Api().zip_source_function_create(a0, a1, a2); }
void zip_source_free(zip_source_t* a0) { Api().zip_source_free(a0); }
zip_int64_t zip_source_seek_compute_offset(zip_uint64_t a0, zip_uint64_t a1, void* a2, zip_uint64_t a3, zip_error_t* a4) { return Api().zip_source_seek_compute_offset(a0, a1, a2, a3, a4); }
void zip_error_init(zip_error_t* a0) { Api().zip_error_init(a0); }
void zip_error_fini(zip_error_t* a0) { Api().zip_error_fini(a0); }
void zip_error_set(zip_error_t* a0, int a1, int a2) { Api().zip_error_set(a0, a1, a2); }
int zip_error_code_zip(const zip_error_t* a0) { return Api().zip_error_code_zip(a0); }
const char* zip_error_strerror(zip_error_t* a0) { return Api().zip_error_strerror(a0); }
zip_int64_t zip_error_to_data(const zip_error_t* a0, void* a1, zip_uint64_t a2) { return Api().zip_error_to_data(a0, a1, a2); }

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
