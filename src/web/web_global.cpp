/*
 * Holds the web state the whole process shares: a one-time libcurl and heap set-up, and the path
 * of an extra PEM certificate file, which a mutex guards so one thread can set it while others
 * read it.
 */
#include "web/web_global.h"

#include <curl/curl.h>

#include <mutex>

#include "platform/platform.h"
#include "support/file_io.h"

namespace tessaloom {
namespace {

std::mutex trustLock;
std::string trustedFile;  // guarded by trustLock

}  // namespace

void InitWebGlobal() {
    // A function-local static is initialized once, even under concurrent calls, so every later
    // call does nothing.
    static const bool done = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        platform::TuneHeap();
        return true;
    }();
    (void)done;
}

bool SetTrustedCertificateFile(const std::string& path, std::string& error) {
    if (!path.empty()) {
        std::string pem;
        if (!ReadWholeFile(path, pem)) {
            error = "cannot read the certificate file '" + path + "'";
            return false;
        }
        // Only readability and one PEM certificate header are checked here. An empty path skips
        // both checks and clears the setting.
        if (pem.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
            error = "'" + path + "' holds no PEM certificate";
            return false;
        }
    }
    // The lock is taken after the checks, so a failed check leaves the earlier file in place.
    std::lock_guard lock(trustLock);
    trustedFile = path;
    return true;
}

std::string TrustedCertificateFile() {
    std::lock_guard lock(trustLock);
    return trustedFile;
}

}  // namespace tessaloom
