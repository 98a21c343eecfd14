// setenv and unsetenv for the test programs on Windows, which has neither (posix_env_vars.cc):
// both the C library's copy of the environment (getenv) and the process's own
// (GetEnvironmentVariableW, what the Win32 Env reads) are changed. On POSIX this only brings in
// <stdlib.h>.
#ifndef KARVEX_TESTS_SUPPORT_POSIX_ENV_VARS_H_
#define KARVEX_TESTS_SUPPORT_POSIX_ENV_VARS_H_

#include <stdlib.h>

#ifdef _WIN32
int setenv(const char* name, const char* value, int overwrite);
int unsetenv(const char* name);
#endif

#endif  // KARVEX_TESTS_SUPPORT_POSIX_ENV_VARS_H_
