// libzip's interface, as this layer includes it. Where the build loads libzip on demand
// (libzip_on_demand.cc), its functions are this layer's own and stay inside the component.
#ifndef KARVEX_OUTSIDE_ZIP_API_H_
#define KARVEX_OUTSIDE_ZIP_API_H_

#ifdef KARVEX_LIBZIP_SONAME
#define ZIP_EXTERN __attribute__((visibility("hidden")))
#endif
#include <zip.h>

#endif  // KARVEX_OUTSIDE_ZIP_API_H_
