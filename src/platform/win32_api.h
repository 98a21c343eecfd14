// <windows.h> for the Win32 implementation of the seam. Windows defines some API names as
// macros (CopyFile stands for CopyFileW); the ones that are also names of Env members are
// undone here, so that Env::CopyFile and Env::WriteProfileString keep their names in every
// file. The API functions are called by their wide names.
#ifndef KARVEX_PLATFORM_WIN32_API_H_
#define KARVEX_PLATFORM_WIN32_API_H_

#include <windows.h>

#undef CopyFile
#undef WriteProfileString

#endif  // KARVEX_PLATFORM_WIN32_API_H_
