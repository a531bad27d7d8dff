// The library's period of use: the one-time initialisation that the first
// export of the process (and the first after TAVRIK_Free) runs through its
// call frame, and the teardown that TAVRIK_Free ends with. It sits above
// everything it starts: the log, the I/O callbacks, the sample store and the
// device list.
#pragma once

namespace tavrik::api {

// Runs once per period of use; later calls return at once. Safe against two
// threads racing into the first call: the second waits for the first. A step
// that throws undoes what the initialisation had done and rethrows: the next
// call on any thread starts the initialisation again.
void GlobalInit();

// Frees the sample store, the device list and the log, and clears the
// one-time flag.
void LibraryTeardown();

}  // namespace tavrik::api
