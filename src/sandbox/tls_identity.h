// The sandbox's HTTPS identity: a key and a self-signed certificate made at start-up, for the
// loopback address and the host names the sandbox answers to. Clients trust it by taking the
// certificate's PEM file as a trusted certificate (--ca-file).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace httplib {
class Server;
}

namespace tessaloom::sandbox {

struct TlsIdentity {
    std::string certificatePem;
    std::string keyPem;
};

// A P-256 key and a certificate valid from a day ago for 30 days, naming 127.0.0.1,
// localhost and `hostNames` (each also as "*.name", so its first labels may vary). False,
// with the cause, when OpenSSL cannot make them.
bool MakeTlsIdentity(const std::vector<std::string>& hostNames, TlsIdentity& identity,
                     std::string& error);

// An HTTPS server with the identity; null when OpenSSL refuses it.
std::unique_ptr<httplib::Server> MakeTlsServer(const TlsIdentity& identity);

}  // namespace tessaloom::sandbox
