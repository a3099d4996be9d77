#include "app/process_tuning.h"

#include <dirent.h>
#include <malloc.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace tessaloom {

bool BindToFirstProcessor() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
    int first = -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            first = cpu;
            break;
        }
    }
    if (first < 0) return false;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    // sched_setaffinity binds one thread: walk every thread of the process, so that threads
    // started before (the GUI toolkit's, the HTTP library's) are bound too. New threads inherit
    // the mask of the thread that starts them.
    bool ok = sched_setaffinity(0, sizeof one, &one) == 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks)) {
            char* end = nullptr;
            const long tid = std::strtol(entry->d_name, &end, 10);
            if (end == entry->d_name || *end != '\0' || tid <= 0) continue;
            if (sched_setaffinity(static_cast<pid_t>(tid), sizeof one, &one) != 0) ok = false;
        }
        ::closedir(tasks);
    }
    return ok;
}

void TrimMemory() { ::malloc_trim(0); }

}  // namespace tessaloom
