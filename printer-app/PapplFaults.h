// The faults of the libpappl we build against that the app works around,
// one switch each, with the first release known to mend it
// (docs/DEVELOPING.md lists what each does and where). A fault no release
// is known to mend stays switched on for every version: when a newer PAPPL
// is tried and mends one, its switch names that release and the
// workaround drops out of builds against it.
#pragma once

#ifndef ZELVO_PAPPL_VERSION_NUM
#error "ZELVO_PAPPL_VERSION_NUM (libpappl's version, 10301 for 1.3.1) comes from printer-app/CMakeLists.txt"
#endif

namespace zelvo::app::pappl {

// A release number above every real one: the fault is not known mended.
inline constexpr long kNotMended = 99999999;

constexpr bool Before(long mended) { return ZELVO_PAPPL_VERSION_NUM < mended; }

// A job printing when the process died stays "processing" for ever.
inline constexpr bool kLeavesDeadJobsProcessing = Before(kNotMended);
// A restored job gets a new job-uuid ahead of its saved one.
inline constexpr bool kRenewsRestoredUuids = Before(kNotMended);
// Restored pending jobs start only when a new job arrives.
inline constexpr bool kStartsRestoredJobsLate = Before(kNotMended);
// The paused state of printers is not saved (1.4.0 saves it).
inline constexpr bool kForgetsPausedPrinters = Before(10400);
// The control socket's folder comes from SNAP_COMMON.
inline constexpr bool kSocketFolderFromSnap = Before(kNotMended);

}  // namespace zelvo::app::pappl
