// Two process-wide settings the desktop program applies once it runs: every thread on the first
// processor, and the heap handed back to the system at regular times. Their Linux and Windows
// forms are in src/platform.
#pragma once

namespace tessaloom {

// Binds every thread of the process, and the threads it starts later, to the first processor
// the process may use. False when the system refuses.
bool BindToFirstProcessor();

// Gives free heap memory back to the system, as far as the allocator can.
void TrimMemory();

}  // namespace tessaloom
