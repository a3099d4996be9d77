// A real HTTP/2 server for the tests and benchmarks: Debian's nginx with its echo module
// (scripts/setup.sh unpacks both into a cache folder), run as a child with TLS on a free
// loopback port, its configuration, logs, pid and temporary files all in a folder of the
// caller's. The access log names every request's connection and the times it was under way at
// the server, so that a test can count connections and the requests served at once; nginx's
// own count tells the connections accepted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tessaloom::testsupport {

class ChildProgram;

// The nginx binary and the echo module built for it: setup's cache folder first
// ($XDG_CACHE_HOME, else ~/.cache, then tessaloom-tools/nginx), else the system's
// (/usr/sbin/nginx, /usr/lib/nginx/modules). Both empty when neither has both.
struct NginxProgram {
    std::string binary;
    std::string echoModule;
};
NginxProgram FindNginx();
// What a test or benchmark says when it skips for want of them.
inline constexpr const char* kNginxMissing =
    "nginx and its echo module are missing (scripts/setup.sh unpacks them)";

// One request as the server saw it, from a line of the access log.
struct ServedRequest {
    std::int64_t connection = 0;  // nginx's serial number of the connection
    // Wall-clock milliseconds: when its header had been read, and when its answer was written
    // and it was logged.
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    int status = 0;
    std::string protocol;  // "HTTP/2.0", "HTTP/1.1"
    std::string uri;
};

// The connections the requests came on.
std::size_t ConnectionCount(const std::vector<ServedRequest>& requests);
// The most requests under way at once. One that ended in the same millisecond as another began
// is not counted with it: the server's times lie within the client's, so this never counts more
// than the client had under way.
int MostAtOnce(const std::vector<ServedRequest>& requests);

class NginxServer {
public:
    struct Options {
        bool http2 = true;  // false: TLS with HTTP/1.1 only
        // The server block's locations, e.g. `location /pic/ { echo_sleep 0.05; echo hi; }`.
        std::string locations;
    };

    // Writes a TLS identity for 127.0.0.1 and the configuration into `folder`, starts nginx and
    // waits (at most 5 s) until it listens. Error() says why when it did not.
    NginxServer(const NginxProgram& program, const std::string& folder, const Options& options);
    // Stops nginx: SIGTERM, then at most 5 s before it is killed.
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    bool Started() const { return error_.empty(); }
    const std::string& Error() const { return error_; }
    int Port() const { return port_; }
    // "https://127.0.0.1:<port>".
    std::string Base() const;
    // The certificate's PEM file, for the client to trust.
    const std::string& CertificateFile() const { return certificate_; }
    const std::string& AccessLog() const { return accessLog_; }
    // The connections the server accepted so far, its own start-up check and these questions
    // left out (nginx's stub_status, on a plain-http port of its own): those that carried no
    // request as well. -1 when it could not be asked.
    int AcceptedConnections() const;
    // The access log's requests so far, waiting (at most 5 s) until it names `atLeast`: nginx
    // writes a line just after the answer, and the client may be done first.
    std::vector<ServedRequest> Requests(std::size_t atLeast = 0) const;

private:
    std::string folder_;
    std::string certificate_;
    std::string accessLog_;
    std::string error_;
    int port_ = 0;
    int statusPort_ = 0;
    mutable int questions_ = 0;  // connections AcceptedConnections made to ask
    std::unique_ptr<ChildProgram> nginx_;
};

}  // namespace tessaloom::testsupport
