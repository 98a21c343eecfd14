// <windows.h> for the Win32 implementation of the seam. Windows defines some API names as
// macros (CopyFile stands for CopyFileW); the one that is also the name of an Env member is
// undone here, so that Env::CopyFile keeps its name in every file. The API function is called
// by its wide name.
#ifndef KARVEX_PLATFORM_WIN32_API_H_
#define KARVEX_PLATFORM_WIN32_API_H_

#include <windows.h>

#undef CopyFile

#endif  // KARVEX_PLATFORM_WIN32_API_H_
