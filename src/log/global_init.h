// The library's one-time initialisation and its teardown. The first call of
// any export (or of anything that needs the device list, the sample store or
// the I/O callbacks) runs GlobalInit; TAVRIK_Free ends with LibraryTeardown,
// after which the next call starts over with an emptied log and a new device
// list.
#pragma once

namespace tavrik::log {

// Runs once per period of use; later calls return at once. Safe against two
// threads racing into the first call: the second waits for the first.
void GlobalInit();

// Frees the sample store, the device list and the log, and clears the
// one-time flag.
void LibraryTeardown();

}  // namespace tavrik::log
