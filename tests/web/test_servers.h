// Local servers for the web tests: a raw socket server that captures request bytes exactly
// and answers from a script, and the cpp-httplib loopback server shared by the test binary.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessaloom::test {

// Accepts connections on 127.0.0.1 (port chosen at run time), reads each request (header
// block and Content-Length body) and answers it by `mode`. Stops by itself when destroyed.
class RawServer {
public:
    enum class Mode {
        Reply,    // send `reply`, then close
        Silent,   // read the request, never answer; hold the connection until stopped
        Reset,    // read the request, then reset the connection
        Endless,  // answer 200 with a chunked body that never ends, until the client leaves
    };

    explicit RawServer(Mode mode, std::string reply = {});
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    int port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> requests() const;
    int connections() const { return connections_.load(); }

private:
    void Serve();
    void Handle(int fd);

    Mode mode_;
    std::string reply_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// The cpp-httplib server started once for the test binary.
int LoopbackPort();
std::string LoopbackBase();

// A complete answer with the given extra header lines (each ending in CR LF) and body.
std::string HttpReply(const std::string& headerLines, const std::string& body);

// Escapes everything but letters and digits, for a query value.
std::string QueryValue(const std::string& text);

}  // namespace tessaloom::test
