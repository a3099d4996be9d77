// The sandbox service: a real HTTP server on 127.0.0.1 standing in for the marketplace's
// configuration endpoint, gateway, item-info proxy, picture hosts and pages, all on one port.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tessaloom::sandbox {

struct SandboxOptions {
    int port = 8800;               // 0 picks a free port
    std::uint32_t seed = 1;        // catalogue seed
    int itemCount = 1200;          // items in the catalogue
    int latencyMs = 0;             // added to every request
    double errorShare = 0;         // share of error answers on the gateway and proxy
    double dropShare = 0;          // share of connections dropped
    double hangShare = 0;          // share of requests never answered
    double garbageShare = 0;       // share of garbage bodies
    // ... credentials, failing credentials and the rest as the service grows.
};

class SandboxServer {
public:
    explicit SandboxServer(SandboxOptions options);
    ~SandboxServer();  // stops
    bool Start();      // listens and serves on a thread of its own
    void Stop();
    int Port() const;
    std::string HostPort() const;  // "127.0.0.1:<port>"
private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tessaloom::sandbox
