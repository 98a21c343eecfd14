// The scrub driver: walks the company copy in ScrubEngine().ScrubFolder and hands every data
// file, by its base name, to the scrubber of its layout.
#ifndef KARVEX_DRIVER_SCRUB_DRIVER_H_
#define KARVEX_DRIVER_SCRUB_DRIVER_H_

namespace karvex {

// Scrubs the company copy in ScrubEngine().ScrubFolder: loads the rules, checks the version,
// then scrubs, deletes or leaves every file. True when every file was handled without a fault;
// false with ScrubEngine().ScrubErrorText set otherwise.
bool ScrubCompanyFolder();

}  // namespace karvex

#endif  // KARVEX_DRIVER_SCRUB_DRIVER_H_
