#include "support/posix_env_vars.h"

#ifdef _WIN32
#include <windows.h>

int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && getenv(name) != nullptr) return 0;
  // _putenv_s with an empty value removes the variable from the C library's copy; the
  // process's environment keeps it, empty, as on POSIX.
  if (_putenv_s(name, value) != 0) return -1;
  return SetEnvironmentVariableA(name, value) ? 0 : -1;
}

int unsetenv(const char* name) {
  _putenv_s(name, "");
  if (SetEnvironmentVariableA(name, nullptr)) return 0;
  return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? 0 : -1;
}
#endif
