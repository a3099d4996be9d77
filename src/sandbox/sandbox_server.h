// The sandbox service: a real HTTP server on 127.0.0.1 standing in for the marketplace's
// configuration endpoint, gateway, item-info proxy, picture hosts and pages, all on one port.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/credentials.h"
#include "catalog.h"

namespace tessaloom::sandbox {

struct SandboxOptions {
    int port = 8800;             // 0 picks a free port
    std::uint32_t seed = 1;      // catalogue and fault seed
    int itemCount = 1200;        // items in the catalogue
    int latencyMs = 0;           // added to every request
    double errorShare = 0;       // share of error answers (gateway, proxy; pictures: 404)
    double dropShare = 0;        // share of connections dropped after the headers
    double hangShare = 0;        // share of requests never answered (until hangLimit or Stop)
    double garbageShare = 0;     // share of garbage bodies
    int hangLimitSeconds = 600;  // a hanging request is released after this
    // Credentials served by /logo320.xml and accepted by the gateway and the proxy (keys
    // ending in "99" are the proxy's). Empty: DefaultCredentials().
    std::vector<Credential> credentials;
    // Listing pages with this page number answer 503 (0: none).
    int failingPage = 0;
    // Keys whose calls are refused with "App Call Limited" (code 7).
    std::vector<std::string> failingKeys;
    // Gateway timestamps further than this from the sandbox's clock (CurrentClock()) are
    // refused; below 0 the freshness is not checked.
    int timestampToleranceSeconds = 600;
    // Writes one line per request to standard error: method, path, status and, for an
    // error answer, its code.
    bool logRequests = false;
    // Serves HTTPS instead of HTTP, with a certificate made at start-up (tls_identity.h) whose
    // PEM file is written to certificateFile (default: tessaloom-sandbox-PORT.pem in the
    // system's temporary folder); its pages and answers then name https addresses.
    bool tls = false;
    std::string certificateFile;
    // Threads serving connections; each kept-alive connection holds one while it is open, so
    // this bounds the requests served at once.
    int workerThreads = 64;
    // Main pictures per item; 0: one to five, as the seed draws them.
    int mainPictures = 0;
    // Pictures (main, property, description) spread over img1.localhost ... imgN.localhost (on the
    // sandbox's port), as a shop's pictures come from several hosts; 0: all on 127.0.0.1.
    int pictureHosts = 0;
};

// The sandbox's routes in classes, for counting the requests served at once.
enum class RouteClass { Picture, Gateway, Proxy, Page };

// Requests being served at once: now, and the most since the start or the last reset.
struct Concurrency {
    int current = 0;
    int maximum = 0;
};

// Three gateway keys and one proxy key (ending in "99").
std::vector<Credential> DefaultCredentials();

class SandboxServer {
public:
    explicit SandboxServer(SandboxOptions options);
    ~SandboxServer();  // stops
    SandboxServer(const SandboxServer&) = delete;
    SandboxServer& operator=(const SandboxServer&) = delete;

    // Binds 127.0.0.1:port, generates the catalogue (its picture addresses name the bound
    // port) and serves on a thread of its own. False when the port cannot be bound.
    bool Start();
    // Releases hanging requests, stops listening and waits for the serving thread.
    void Stop();
    int Port() const;
    std::string HostPort() const;     // "127.0.0.1:<port>"
    std::string BaseAddress() const;  // "http://127.0.0.1:<port>" ("https://" with tls)
    // The certificate's PEM file (with tls, after Start()); empty without tls.
    std::string CertificateFile() const;

    // Valid after Start().
    const sandbox::Catalog& Catalog() const;
    const std::vector<Credential>& Credentials() const;
    const SandboxOptions& Options() const;
    // Requests seen so far (every route, or one class).
    std::uint64_t RequestCount() const;
    std::uint64_t RequestCount(RouteClass routeClass) const;
    // Item-info requests (gateway and proxy) that named this item number, whatever the answer.
    int ItemFetchCount(const std::string& itemNumber) const;
    // Requests in progress (from the arrival of the request to the end of its answer): all
    // of them, those of one route class, or those naming one host (the Host header's name,
    // lower case, without the port; unknown hosts give zeros).
    Concurrency ConcurrentRequests() const;
    Concurrency ConcurrentRequests(RouteClass routeClass) const;
    Concurrency ConcurrentRequests(const std::string& host) const;
    // Sets every maximum back to the current count.
    void ResetConcurrencyMaximum();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tessaloom::sandbox
