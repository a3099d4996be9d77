// What every request of the process shares: libcurl's global set-up and the certificates
// trusted beside the system's.
#pragma once

#include <string>

namespace tessaloom {

// Must run once in main() before any thread starts.
void InitWebGlobal();

// HTTPS answers are always verified against the system's certificate store. This adds the
// certificates of a PEM file to it, for every request (the --ca-file option; tests trust the
// sandbox's certificate so). Call before requests start; an empty path removes the file
// again. False, with the cause, when the file cannot be read or holds no certificate.
bool SetTrustedCertificateFile(const std::string& path, std::string& error);

// The file SetTrustedCertificateFile set; empty when none.
std::string TrustedCertificateFile();

}  // namespace tessaloom
