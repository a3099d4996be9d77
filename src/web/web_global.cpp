#include <curl/curl.h>

#include "web/web_client.h"

namespace tessaloom {

void InitWebGlobal() {
    static const bool done = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    (void)done;
}

}  // namespace tessaloom
