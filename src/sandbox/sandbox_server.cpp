#include "sandbox_server.h"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "answers.h"
#include "item_services.h"
#include "listing_pages.h"
#include "pictures.h"
#include "support/file_io.h"
#include "tls_identity.h"

namespace tessaloom::sandbox {
namespace {

enum class Fault { None, Error, Drop, Hang, Garbage };

std::uint64_t Mix(std::uint64_t value) {
    value += 0x9E3779B97F4A7C15ull;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

// A uniform number in [0, 1) from the seed and the request number.
double Roll(std::uint32_t seed, std::uint64_t serial, std::uint64_t salt) {
    std::uint64_t value = Mix(Mix(seed ^ (salt << 32)) ^ serial);
    return static_cast<double>(value >> 11) / 9007199254740992.0;  // 2^53
}

ParamList ParamsOf(const httplib::Request& request) {
    ParamList params;
    for (const auto& [name, value] : request.params) params.emplace_back(name, value);
    return params;
}

// The answers with a declaration are UTF-8; those without one are GBK.
const char* XmlContentType(const std::string& answer) {
    return answer.rfind("<?xml", 0) == 0 ? "text/xml;charset=UTF-8" : "text/xml;charset=GBK";
}

std::string GarbageBody(std::uint32_t seed, std::uint64_t serial) {
    std::uint64_t state = Mix(seed ^ serial) | 1;
    std::string body;
    if (state % 2 == 0) {
        // A document cut short in the middle of an element.
        body = "<?xml version=\"1.0\" encoding=\"utf-8\" ?><item_get_response><item><title>";
    }
    std::size_t length = 64 + static_cast<std::size_t>(state % 512);
    while (body.size() < length) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        body.push_back(static_cast<char>(state & 0xFF));
    }
    return body;
}

RouteClass RouteClassOf(const std::string& path) {
    if (path.rfind("/pic/", 0) == 0) return RouteClass::Picture;
    if (path == "/router/rest") return RouteClass::Gateway;
    if (path == "/item_get") return RouteClass::Proxy;
    return RouteClass::Page;
}

// The host a request names: its Host header without the port, in lower case.
std::string HostOf(const httplib::Request& request) {
    std::string host = request.get_header_value("Host");
    if (std::size_t colon = host.rfind(':');
        colon != std::string::npos && host.find(']', colon) == std::string::npos) {
        host.resize(colon);
    }
    for (char& c : host)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return host;
}

// Requests in progress, in all, by route class and by host.
class ConcurrencyCounter {
public:
    void Enter(RouteClass routeClass, const std::string& host) {
        std::lock_guard lock(mutex_);
        ++served_[static_cast<std::size_t>(routeClass)];
        Up(all_);
        Up(classes_[static_cast<std::size_t>(routeClass)]);
        Up(hosts_[host]);
    }
    void Leave(RouteClass routeClass, const std::string& host) {
        std::lock_guard lock(mutex_);
        --all_.current;
        --classes_[static_cast<std::size_t>(routeClass)].current;
        --hosts_[host].current;
    }
    Concurrency All() const {
        std::lock_guard lock(mutex_);
        return all_;
    }
    Concurrency Of(RouteClass routeClass) const {
        std::lock_guard lock(mutex_);
        return classes_[static_cast<std::size_t>(routeClass)];
    }
    Concurrency Of(const std::string& host) const {
        std::lock_guard lock(mutex_);
        auto found = hosts_.find(host);
        return found == hosts_.end() ? Concurrency{} : found->second;
    }
    std::uint64_t Served(RouteClass routeClass) const {
        std::lock_guard lock(mutex_);
        return served_[static_cast<std::size_t>(routeClass)];
    }
    void ResetMaximum() {
        std::lock_guard lock(mutex_);
        all_.maximum = all_.current;
        for (Concurrency& count : classes_) count.maximum = count.current;
        for (auto& [host, count] : hosts_) count.maximum = count.current;
    }

private:
    static void Up(Concurrency& count) {
        ++count.current;
        count.maximum = std::max(count.maximum, count.current);
    }
    mutable std::mutex mutex_;
    Concurrency all_;
    std::array<Concurrency, 4> classes_{};
    std::array<std::uint64_t, 4> served_{};
    std::map<std::string, Concurrency> hosts_;
};

// A connection is served by one thread from the request's arrival (the pre-routing handler)
// to the end of its answer (the logger, called after the body went out or failed), so the
// request in progress is remembered per thread. A request refused before routing (a
// malformed one) reaches the logger without having been counted.
struct CountedRequest {
    bool counted = false;
    RouteClass routeClass = RouteClass::Page;
    std::string host;
};
thread_local CountedRequest t_countedRequest;

// httplib listens with a backlog of 5: a burst of new connections (a download pool opening
// its sixteen at once) overflows it, and the connections left over wait a second for their
// handshake to be repeated. A second listen() on the socket widens the queue; the socket is
// found among the process's descriptors as the one listening on the port.
void WidenListenQueue(int port) {
    for (int fd = 0; fd < 4096; ++fd) {
        int listening = 0;
        socklen_t length = sizeof listening;
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || !listening)
            continue;
        sockaddr_in address{};
        socklen_t addressLength = sizeof address;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressLength) == 0 &&
            address.sin_family == AF_INET && ntohs(address.sin_port) == port) {
            ::listen(fd, SOMAXCONN);
            return;
        }
    }
}

}  // namespace

std::vector<Credential> DefaultCredentials() {
    return {{"21000001", "sandboxsecret0001"},
            {"21000002", "sandboxsecret0002"},
            {"21000003", "sandboxsecret0003"},
            {"21000099", "sandboxproxysecret"}};
}

namespace {

// The server the options ask for: HTTPS with an identity made now, or plain HTTP. Without an
// identity the sandbox cannot serve HTTPS; `tlsError` then says why and Start() fails.
std::unique_ptr<httplib::Server> MakeServer(const SandboxOptions& options, TlsIdentity& identity,
                                            std::string& tlsError) {
    if (!options.tls) return std::make_unique<httplib::Server>();
    // The certificate names every shop host (and its layout labels): the catalogue's shops
    // depend on the seed and the item count only.
    std::vector<std::string> hosts;
    const Catalog shops = Catalog::Generate(options.seed, options.itemCount, "https://127.0.0.1");
    for (const auto& shop : shops.Shops()) hosts.push_back(shop.host);
    for (int i = 1; i <= options.pictureHosts; ++i) {
        hosts.push_back("img" + std::to_string(i) + ".localhost");
    }
    std::unique_ptr<httplib::Server> server;
    if (MakeTlsIdentity(hosts, identity, tlsError)) {
        server = MakeTlsServer(identity);
        if (!server) tlsError = "the HTTPS server refuses the certificate";
    }
    return server ? std::move(server) : std::make_unique<httplib::Server>();
}

}  // namespace

struct SandboxServer::Impl {
    explicit Impl(SandboxOptions givenOptions)
        : options(std::move(givenOptions)),
          serverHolder(MakeServer(options, identity, tlsError)),
          server(*serverHolder) {
        if (options.credentials.empty()) options.credentials = DefaultCredentials();
    }

    SandboxOptions options;
    TlsIdentity identity;
    std::string tlsError;
    std::unique_ptr<httplib::Server> serverHolder;
    httplib::Server& server;
    // Item-info requests per item number (gateway and proxy, every answer).
    mutable std::mutex itemFetchesMutex;
    std::map<std::string, int> itemFetches;

    void CountItemFetch(const ParamList& params) {
        for (const auto& [name, value] : params) {
            if (name != "num_iid" && name != "_id") continue;  // gateway, proxy
            std::lock_guard lock(itemFetchesMutex);
            ++itemFetches[value];
            return;
        }
    }

    std::thread thread;
    sandbox::Catalog catalog;
    int port = 0;
    std::atomic<std::uint64_t> requests{0};
    std::atomic<std::uint64_t> faultSerial{0};  // requests of the faulty services
    ConcurrencyCounter concurrency;
    bool started = false;
    std::atomic<bool> listenEnded{false};

    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;

    // Waits up to `duration`; false when the server is stopping.
    template <typename Duration>
    bool Pause(Duration duration) {
        std::unique_lock<std::mutex> lock(mutex);
        return !wake.wait_for(lock, duration, [this] { return stopping; });
    }

    Fault RollFault(std::uint64_t serial) const {
        double roll = Roll(options.seed, serial, 1);
        double bound = options.errorShare;
        if (roll < bound) return Fault::Error;
        bound += options.dropShare;
        if (roll < bound) return Fault::Drop;
        bound += options.hangShare;
        if (roll < bound) return Fault::Hang;
        bound += options.garbageShare;
        if (roll < bound) return Fault::Garbage;
        return Fault::None;
    }

    // Applies the fault drawn for this request; true when the response is settled.
    bool ApplyFault(std::uint64_t serial, httplib::Response& response, bool itemService) {
        switch (RollFault(serial)) {
            case Fault::None:
                return false;
            case Fault::Error:
                if (itemService) {
                    response.set_content(
                        ErrorAnswer(520, "Remote service error", "isp.remote-connection-error",
                                    "remote connection error"),
                        "text/xml;charset=UTF-8");
                } else {
                    response.status = 404;
                }
                return true;
            case Fault::Drop:
                // The headers go out, then the connection closes before the promised body.
                response.set_content_provider(
                    4096, "text/xml",
                    [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
                return true;
            case Fault::Hang:
                Pause(std::chrono::seconds(options.hangLimitSeconds));
                response.status = 504;
                return true;
            case Fault::Garbage:
                response.set_content(GarbageBody(options.seed, serial), "text/xml");
                return true;
        }
        return false;
    }

    ServiceContext Context(std::uint64_t serial) const {
        return ServiceContext{catalog, options.credentials, options.failingKeys,
                              options.timestampToleranceSeconds, serial};
    }

    void EndRequest() {
        CountedRequest& request = t_countedRequest;
        if (!request.counted) return;
        request.counted = false;
        concurrency.Leave(request.routeClass, request.host);
    }

    void Register() {
        const int threads = std::max(1, options.workerThreads);
        server.new_task_queue = [threads] {
            return new httplib::ThreadPool(static_cast<std::size_t>(threads));
        };
        // An idle kept-alive connection holds its serving thread, and a stop waits for it up
        // to this long.
        server.set_keep_alive_timeout(1);
        // Clients keep their connections for many requests, as browsers do.
        server.set_keep_alive_max_count(100000);
        server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
            ++requests;
            EndRequest();  // one whose answer never reached the logger
            CountedRequest& counted = t_countedRequest;
            counted.routeClass = RouteClassOf(request.path);
            counted.host = HostOf(request);
            counted.counted = true;
            concurrency.Enter(counted.routeClass, counted.host);
            if (options.latencyMs > 0) Pause(std::chrono::milliseconds(options.latencyMs));
            return httplib::Server::HandlerResponse::Unhandled;
        });

        server.Get("/logo320.xml", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(PresetDocument(options.credentials), "text/xml");
        });

        // The news page the window's start page links to.
        server.Get("/news.html", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(
                "<!DOCTYPE html><html lang=\"zh\"><head><meta charset=\"utf-8\">"
                "<title>Tessaloom</title></head><body><h1>Tessaloom V3.20</h1>"
                "<p>\xE6\x9C\xAC\xE5\x9C\xB0\xE6\xB2\x99\xE7\x9B\x92</p></body></html>",
                "text/html; charset=utf-8");
        });

        auto gateway = [this](const httplib::Request& request, httplib::Response& response) {
            const ParamList params = ParamsOf(request);
            CountItemFetch(params);
            std::uint64_t serial = ++faultSerial;
            if (ApplyFault(serial, response, true)) return;
            std::string answer = AnswerGateway(params, Context(serial));
            response.set_content(answer, XmlContentType(answer));
        };
        server.Get("/router/rest", gateway);
        server.Post("/router/rest", gateway);

        server.Post("/item_get",
                    [this](const httplib::Request& request, httplib::Response& response) {
                        const ParamList params = ParamsOf(request);
                        CountItemFetch(params);
                        std::uint64_t serial = ++faultSerial;
                        if (ApplyFault(serial, response, true)) return;
                        std::string answer = AnswerProxy(params, Context(serial));
                        response.set_content(answer, XmlContentType(answer));
                    });

        server.Get("/pic/.*", [this](const httplib::Request& request, httplib::Response& response) {
            std::uint64_t serial = ++faultSerial;
            if (ApplyFault(serial, response, false)) return;
            const std::string& path = request.path;  // %XX already decoded to bytes
            bool gbk = std::any_of(path.begin(), path.end(),
                                   [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
            if (IsMissingPicture(path) || (gbk && !catalog.HasGbkPicturePath(path))) {
                response.status = 404;
                return;
            }
            switch (BrokenPictureOf(path)) {
                case BrokenPicture::Empty:
                    response.set_content("", PictureContentType(PictureFormatOf(path)));
                    return;
                case BrokenPicture::Html:
                    response.set_content(
                        "<html><head><title>404</title></head><body>not here</body></html>",
                        "text/html");
                    return;
                case BrokenPicture::Truncated: {
                    // The length of the whole picture is promised; half of it comes.
                    auto bytes = std::make_shared<std::string>(PictureBytes(path));
                    response.set_content_provider(
                        bytes->size(), PictureContentType(PictureFormatOf(path)),
                        [bytes](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                            if (offset >= bytes->size() / 2) return false;
                            sink.write(bytes->data(), bytes->size() / 2);
                            return true;
                        });
                    return;
                }
                case BrokenPicture::None:
                    break;
            }
            response.set_content(PictureBytes(path), PictureContentType(PictureFormatOf(path)));
        });

        const bool logRequests = options.logRequests;
        server.set_logger([this, logRequests](const httplib::Request& request,
                                              const httplib::Response& response) {
            EndRequest();
            if (logRequests) {
                std::string line =
                    request.method + " " + request.path + " " + std::to_string(response.status);
                std::size_t code = response.body.find("<code>");
                if (code != std::string::npos &&
                    response.body.find("<error_response>") != std::string::npos)
                    line += " error " + response.body.substr(
                                            code + 6, response.body.find('<', code + 6) - code - 6);
                for (const char* name : {"num_iid", "_id"})
                    if (request.has_param(name))
                        line += std::string(" ") + name + "=" + request.get_param_value(name);
                line += "\n";
                std::fputs(line.c_str(), stderr);
            }
        });

        RegisterListingPages(server, catalog, options);
    }
};

SandboxServer::SandboxServer(SandboxOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

SandboxServer::~SandboxServer() { Stop(); }

bool SandboxServer::Start() {
    // One life per server: httplib's server cannot listen again after a stop.
    if (impl_->started) return impl_->thread.joinable();
    impl_->started = true;
    if (!impl_->tlsError.empty()) {
        std::fprintf(stderr, "tessaloom-sandbox: cannot serve HTTPS: %s\n",
                     impl_->tlsError.c_str());
        return false;
    }
    // An answer goes out in two writes (headers, body); on a kept-alive connection the second
    // would wait for the client's delayed acknowledgement of the first. The listening socket
    // passes the option on to the connections it accepts, so it is set before the bind.
    impl_->server.set_tcp_nodelay(true);
    int port = impl_->options.port;
    if (port == 0) {
        port = impl_->server.bind_to_any_port("127.0.0.1");
        if (port <= 0) return false;
    } else if (!impl_->server.bind_to_port("127.0.0.1", port)) {
        return false;
    }
    impl_->port = port;
    WidenListenQueue(port);
    if (impl_->options.tls) {
        if (impl_->options.certificateFile.empty()) {
            impl_->options.certificateFile =
                (std::filesystem::temp_directory_path() /
                 ("tessaloom-sandbox-" + std::to_string(port) + ".pem"))
                    .string();
        }
        if (!WriteFileAtomically(impl_->options.certificateFile, impl_->identity.certificatePem)) {
            std::fprintf(stderr, "tessaloom-sandbox: cannot write the certificate to %s\n",
                         impl_->options.certificateFile.c_str());
            return false;
        }
    }
    CatalogShape shape;
    shape.mainPictures = impl_->options.mainPictures;
    for (int i = 1; i <= impl_->options.pictureHosts; ++i) {
        shape.pictureHosts.push_back((impl_->options.tls ? "https://img" : "http://img") +
                                     std::to_string(i) + ".localhost:" + std::to_string(port));
    }
    impl_->catalog = sandbox::Catalog::Generate(impl_->options.seed, impl_->options.itemCount,
                                                BaseAddress(), shape);
    impl_->Register();
    impl_->thread = std::thread([this] {
        impl_->server.listen_after_bind();
        impl_->listenEnded = true;
    });
    return true;
}

void SandboxServer::Stop() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->wake.notify_all();
    if (impl_->thread.joinable()) {
        // httplib's stop() acts only on a server already listening: repeat it until the
        // serving thread has come and gone, so a Stop() right after Start() cannot hang.
        while (!impl_->listenEnded) {
            impl_->server.stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        impl_->thread.join();
    }
}

int SandboxServer::Port() const { return impl_->port; }

std::string SandboxServer::HostPort() const { return "127.0.0.1:" + std::to_string(impl_->port); }

std::string SandboxServer::BaseAddress() const {
    return (impl_->options.tls ? "https://" : "http://") + HostPort();
}

std::string SandboxServer::CertificateFile() const {
    return impl_->options.tls ? impl_->options.certificateFile : std::string();
}

const Catalog& SandboxServer::Catalog() const { return impl_->catalog; }

const std::vector<Credential>& SandboxServer::Credentials() const {
    return impl_->options.credentials;
}

const SandboxOptions& SandboxServer::Options() const { return impl_->options; }

std::uint64_t SandboxServer::RequestCount() const { return impl_->requests.load(); }

std::uint64_t SandboxServer::RequestCount(RouteClass routeClass) const {
    return impl_->concurrency.Served(routeClass);
}

int SandboxServer::ItemFetchCount(const std::string& itemNumber) const {
    std::lock_guard lock(impl_->itemFetchesMutex);
    const auto found = impl_->itemFetches.find(itemNumber);
    return found == impl_->itemFetches.end() ? 0 : found->second;
}

Concurrency SandboxServer::ConcurrentRequests() const { return impl_->concurrency.All(); }

Concurrency SandboxServer::ConcurrentRequests(RouteClass routeClass) const {
    return impl_->concurrency.Of(routeClass);
}

Concurrency SandboxServer::ConcurrentRequests(const std::string& host) const {
    return impl_->concurrency.Of(host);
}

void SandboxServer::ResetConcurrencyMaximum() { impl_->concurrency.ResetMaximum(); }

}  // namespace tessaloom::sandbox
