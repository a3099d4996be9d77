#include <curl/curl.h>
#include <malloc.h>

#include "web/web_client.h"

namespace tessaloom {

void InitWebGlobal() {
    static const bool done = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        // Answer bodies of many megabytes are mapped and handed back as soon as they are
        // freed. Left to itself the allocator raises this threshold after the first large
        // free and keeps such blocks in each worker thread's arena, so five workers that read
        // large answers would hold several times what their answers need.
        mallopt(M_MMAP_THRESHOLD, 1 << 20);
        return true;
    }();
    (void)done;
}

}  // namespace tessaloom
