#include <curl/curl.h>

#include <mutex>
#include <string>

#include "platform/platform.h"
#include "support/file_io.h"
#include "web/curl_handle.h"
#include "web/web_client.h"

namespace tessaloom {
namespace {

std::mutex trustLock;
std::string trustedFile;  // guarded by trustLock

bool IsFolder(const char* path) {
    return path != nullptr && platform::Inspect(path).kind == platform::FileKind::Folder;
}

}  // namespace

void InitWebGlobal() {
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
        if (pem.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
            error = "'" + path + "' holds no PEM certificate";
            return false;
        }
    }
    std::lock_guard lock(trustLock);
    trustedFile = path;
    return true;
}

bool SetTrustOptions(CURL* handle) {
    std::string file;
    {
        std::lock_guard lock(trustLock);
        file = trustedFile;
    }
    bool ok = curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    if (file.empty()) return ok;
    // The file takes the place of the system's bundle; the system's certificates are then
    // found through its certificate folder, so both are trusted.
    const curl_version_info_data* version = curl_version_info(CURLVERSION_NOW);
    const char* folder = version != nullptr && IsFolder(version->capath) ? version->capath
                         : IsFolder("/etc/ssl/certs")                    ? "/etc/ssl/certs"
                                                                         : nullptr;
    ok = ok && curl_easy_setopt(handle, CURLOPT_CAINFO, file.c_str()) == CURLE_OK;
    if (folder != nullptr) ok = ok && curl_easy_setopt(handle, CURLOPT_CAPATH, folder) == CURLE_OK;
    return ok;
}

}  // namespace tessaloom
