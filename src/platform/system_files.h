// Names of the system's own files that several layers open.
#ifndef KARVEX_PLATFORM_SYSTEM_FILES_H_
#define KARVEX_PLATFORM_SYSTEM_FILES_H_

namespace karvex {

// The settings file, in the Windows folder (Env::WindowsFolder): the archive password and
// encryption, the unpack limit, the Debug keys of the providers.
inline constexpr char kSettingsFileName[] = "KXACCTW.INI";

// The system data file, beside the component library (Env::ComponentFolder), added to an
// attachment when the host asks for the system data.
inline constexpr char kSystemDataFileName[] = "SYSINFO.DAT";

}  // namespace karvex

#endif  // KARVEX_PLATFORM_SYSTEM_FILES_H_
