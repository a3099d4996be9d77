#include "web/test_servers.h"

#include <gtest/gtest.h>
#include <httplib.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cctype>
#include <chrono>
#include <memory>

#include "web/web_client.h"

namespace tessaloom::test {
namespace {

// The sockets of the raw server, by the calls of either system (Winsock on Windows, which
// httplib starts).
#ifdef _WIN32
int NewSocket() { return static_cast<int>(::socket(AF_INET, SOCK_STREAM, 0)); }
int AcceptOn(int fd) {
    return static_cast<int>(::accept(static_cast<SOCKET>(fd), nullptr, nullptr));
}
void CloseSocket(int fd) { ::closesocket(static_cast<SOCKET>(fd)); }
int PollOne(int fd, int ms) {
    WSAPOLLFD entry{static_cast<SOCKET>(fd), POLLIN, 0};
    return ::WSAPoll(&entry, 1, ms);
}
constexpr int kNoSignal = 0;  // Windows raises no signal for a closed connection
#else
int NewSocket() { return ::socket(AF_INET, SOCK_STREAM, 0); }
int AcceptOn(int fd) { return ::accept(fd, nullptr, nullptr); }
void CloseSocket(int fd) { ::close(fd); }
int PollOne(int fd, int ms) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, ms);
}
constexpr int kNoSignal = MSG_NOSIGNAL;
#endif

constexpr int kPollMs = 20;
// No connection is held longer than this, whatever the mode.
constexpr auto kLongestConnection = std::chrono::seconds(20);

// The length a request's header block announces for its body; 0 when none.
std::size_t AnnouncedLength(const std::string& head) {
    std::string lower;
    for (char c : head) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::size_t at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos) return 0;
    return std::strtoul(head.c_str() + at + 17, nullptr, 10);
}

}  // namespace

RawServer::RawServer(Mode mode, std::string reply) : mode_(mode), reply_(std::move(reply)) {
    listenFd_ = NewSocket();
    int on = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on),
                 sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listenFd_, 16);
    socklen_t length = sizeof address;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
}

RawServer::~RawServer() {
    stop_ = true;
    thread_.join();
    CloseSocket(listenFd_);
}

std::vector<std::string> RawServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void RawServer::Serve() {
    while (!stop_) {
        if (PollOne(listenFd_, kPollMs) <= 0) continue;
        int fd = AcceptOn(listenFd_);
        if (fd < 0) continue;
        ++connections_;
        Handle(fd);
    }
}

void RawServer::Handle(int fd) {
    const auto giveUp = std::chrono::steady_clock::now() + kLongestConnection;
    auto readSome = [&](std::string& into) {
        if (PollOne(fd, kPollMs) <= 0) return true;  // nothing yet
        char buffer[4096];
        const auto got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) return false;  // closed by the client
        into.append(buffer, static_cast<std::size_t>(got));
        return true;
    };
    std::string request;
    bool open = true;
    std::size_t headEnd = std::string::npos;
    while (open && !stop_ && std::chrono::steady_clock::now() < giveUp) {
        headEnd = request.find("\r\n\r\n");
        if (headEnd != std::string::npos &&
            request.size() >= headEnd + 4 + AnnouncedLength(request.substr(0, headEnd + 2))) {
            break;
        }
        open = readSome(request);
    }
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    if (mode_ == Mode::Reply) {
        ::send(fd, reply_.data(), reply_.size(), kNoSignal);
    }
    if (mode_ == Mode::Silent) {
        std::string ignored;
        while (open && !stop_ && std::chrono::steady_clock::now() < giveUp) {
            open = readSome(ignored);
        }
    }
    if (mode_ == Mode::Endless) {
        const std::string head =
            "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n";
        const std::string chunk = "4000\r\n" + std::string(0x4000, 'x') + "\r\n";
        bool sending = ::send(fd, head.data(), head.size(), kNoSignal) > 0;
        while (sending && !stop_ && std::chrono::steady_clock::now() < giveUp) {
            sending = ::send(fd, chunk.data(), chunk.size(), kNoSignal) > 0;
        }
    }
    if (mode_ == Mode::Reset) {
        linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
    }
    CloseSocket(fd);
}

std::string HttpReply(const std::string& headerLines, const std::string& body) {
    return "HTTP/1.1 200 OK\r\n" + headerLines + "Content-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

namespace {

// What the loopback server saw of a request, as text the tests can compare.
std::string Describe(const httplib::Request& request) {
    std::string text = request.method + " " + request.target + "\n";
    for (const auto& [name, value] : request.headers) {
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
            name == "LOCAL_PORT") {
            continue;
        }
        text += name + ": " + value + "\n";
    }
    return text + "\n" + request.body;
}

class LoopbackEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        using httplib::Request;
        using httplib::Response;
        auto echo = [](const Request& request, Response& response) {
            response.set_content(Describe(request), "text/plain");
        };
        server_.Get("/", echo);
        server_.Get("/echo", echo);
        server_.Post("/echo", echo);
        // The Cookie line, at any path ending so: /cookie-echo, /only/cookie-echo
        server_.Get(R"((/[a-z]+)*/cookie-echo)", [](const Request& request, Response& response) {
            response.set_content(request.get_header_value("Cookie"), "text/plain");
        });
        // Sets each `c` of the query as a Set-Cookie line: /set?c=a%3D1%3B%20Path%3D%2F
        server_.Get("/set", [](const Request& request, Response& response) {
            for (auto [at, end] = request.params.equal_range("c"); at != end; ++at) {
                response.set_header("Set-Cookie", at->second);
            }
            response.set_content("set", "text/plain");
        });
        // Sets each `c` as /set does and answers `code` (302 unless given) with `to` as the
        // Location; without `to` it echoes the request: /hop?code=307&c=...&to=/echo
        auto hop = [echo](const Request& request, Response& response) {
            for (auto [at, end] = request.params.equal_range("c"); at != end; ++at) {
                response.set_header("Set-Cookie", at->second);
            }
            if (!request.has_param("to")) return echo(request, response);
            const int code =
                request.has_param("code") ? std::stoi(request.get_param_value("code")) : 302;
            response.set_redirect(request.get_param_value("to"), code);
        };
        server_.Get("/hop", hop);
        server_.Post("/hop", hop);
        // n redirects, then the echo: /chain?n=10
        auto chain = [echo](const Request& request, Response& response) {
            const int n = std::stoi(request.get_param_value("n"));
            if (n <= 0) return echo(request, response);
            response.set_redirect("/chain?n=" + std::to_string(n - 1));
        };
        server_.Get("/chain", chain);
        server_.Post("/chain", chain);
        // Two cookies with attributes, one with an empty value, one without any ";".
        server_.Get("/set-cookies", [](const Request&, Response& response) {
            response.set_header("Set-Cookie", "sid=abc123; Path=/; HttpOnly");
            response.set_header("Set-Cookie", "empty=; Path=/");
            response.set_header("Set-Cookie", "lang=zh-cn ; Path=/");
            response.set_header("Set-Cookie", "bare=1");
            response.set_content("cookies set", "text/plain");
        });
        // Sets the cookie named and valued by the query: /store?name=value
        server_.Get("/store", [](const Request& request, Response& response) {
            for (const auto& [name, value] : request.params) {
                response.set_header("Set-Cookie", name + "=" + value + "; Path=/");
            }
            response.set_content("stored", "text/plain");
        });
        // Sets `count` cookies kF, kF+1, ... of `size` bytes each (F: `from`, 0 unless given):
        // /cookie-flood?count=N&size=S&from=F
        server_.Get("/cookie-flood", [](const Request& request, Response& response) {
            const int count = std::stoi(request.get_param_value("count"));
            const std::size_t size = std::stoul(request.get_param_value("size"));
            const int from =
                request.has_param("from") ? std::stoi(request.get_param_value("from")) : 0;
            for (int i = from; i < from + count; ++i) {
                response.set_header("Set-Cookie", "k" + std::to_string(i) + "=" +
                                                      std::string(size, 'x') + "; Path=/");
            }
            response.set_content("flooded", "text/plain");
        });
        auto redirect = [](const Request&, Response& response) {
            response.set_header("Set-Cookie", "hop=1; Path=/");
            response.set_redirect("/echo?from=redirect");
        };
        server_.Get("/redirect", redirect);
        server_.Post("/redirect", redirect);
        // Sets a cookie and redirects to the address in the query: /redirect-to?to=...
        server_.Get("/redirect-to", [](const Request& request, Response& response) {
            response.set_header("Set-Cookie", "hop=2; Path=/");
            response.set_redirect(request.get_param_value("to"));
        });
        server_.Get("/redirect-loop", [](const Request&, Response& response) {
            response.set_redirect("/redirect-loop");
        });
        // Asks for a log-on, then echoes.
        auto logOn = [echo](const Request& request, Response& response) {
            if (!request.has_header("Authorization")) {
                response.status = 401;
                response.set_header("WWW-Authenticate", "Basic realm=\"shop\"");
                response.set_content("log on first", "text/plain");
                return;
            }
            echo(request, response);
        };
        server_.Get("/private", logOn);
        server_.Post("/private", logOn);
        server_.Get("/missing", [](const Request&, Response& response) {
            response.status = 404;
            response.set_content("no such page", "text/html");
        });
        server_.Get("/large-headers", [](const Request&, Response& response) {
            for (int i = 0; i < 40; ++i) {
                response.set_header("X-Filler-" + std::to_string(i), std::string(100, 'x'));
            }
            response.set_header("Set-Cookie", "late=yes; Path=/");
            response.set_content("large", "text/plain");
        });
        server_.Get("/slow", [](const Request&, Response& response) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            response.set_content("slow answer", "text/plain");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // The socket listens from the bind on; wait (bounded) for the loop to run as well.
        for (int i = 0; i < 500 && !server_.is_running(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    void TearDown() override {
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }
    int port() const { return port_; }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

LoopbackEnvironment* g_environment = [] {
    tessaloom::InitWebGlobal();
    auto* environment = new LoopbackEnvironment;
    ::testing::AddGlobalTestEnvironment(environment);
    return environment;
}();

}  // namespace

int LoopbackPort() { return g_environment->port(); }
std::string LoopbackBase() { return "http://127.0.0.1:" + std::to_string(LoopbackPort()); }

std::string QueryValue(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) != 0) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

}  // namespace tessaloom::test
