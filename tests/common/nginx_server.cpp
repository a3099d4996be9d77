/*
 * Finds an nginx binary and its echo module, writes a TLS identity and a configuration into the
 * caller's folder, and runs nginx as a ChildProgram until the test ends. The constructor picks
 * free loopback ports and waits until nginx accepts connections, retrying with new ports when
 * nginx exits early. Afterwards a test reads the access log through Requests, whose line format
 * Config fixes, and asks nginx's stub_status how many connections it accepted. ConnectionCount and
 * MostAtOnce reduce the parsed requests to the numbers the tests check.
 */
#include "common/nginx_server.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>
#include <utility>

#include "common/child_program.h"
#include "common/temp_folder.h"
#include "sandbox/tls_identity.h"

namespace tessaloom::testsupport {
namespace {

constexpr const char* kBinary = "/usr/sbin/nginx";
constexpr const char* kEchoModule = "/usr/lib/nginx/modules/ngx_http_echo_module.so";
// The one bound for start-up, shutdown and waiting on the access log.
constexpr auto kBound = std::chrono::seconds(5);

bool Readable(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

// Binding to port 0 lets the kernel pick an unused loopback port, read back with getsockname; the
// socket is closed so nginx can bind the port, and in the gap another process may take it.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Only the connect is tried, with no TLS handshake; nginx still counts it as an accepted
// connection.
bool Listening(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return up;
}

bool Write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    // False when the file could not be opened or the write failed.
    return static_cast<bool>(out);
}

// A path in the configuration, quoted.
std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

std::string Config(const NginxProgram& program, const std::string& folder, int port, int statusPort,
                   const NginxServer::Options& options) {
    auto path = [&folder](const char* name) { return Quoted(folder + "/" + name); };
    std::string config = "load_module " + Quoted(program.echoModule) + ";\n";
    // daemon off keeps nginx in the spawned process and master_process off makes it serve there
    // itself, so the ChildProgram's pid is the server that Signal and Wait reach.
    config += "daemon off;\nmaster_process off;\nworker_processes 1;\n";
    config += "pid " + path("nginx.pid") + ";\nlock_file " + path("nginx.lock") + ";\n";
    config += "error_log " + path("error.log") + ";\n";
    config += "events { worker_connections 1024; }\nhttp {\n";
    // Every folder nginx would make at start in /var/lib/nginx.
    for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
        config += std::string("  ") + temp + "_temp_path " + path(temp) + ";\n";
    }
    // The field order is the one Requests reads back: connection, $msec as the end time,
    // $request_time as the duration, then status, protocol and uri.
    config +=
        "  log_format tests '$connection $msec $request_time $status $server_protocol "
        "$uri';\n";
    config += "  access_log " + path("access.log") + " tests;\n";
    config += "  server {\n    listen 127.0.0.1:" + std::to_string(port) + " ssl" +
              (options.http2 ? " http2" : "") + ";\n";
    config += "    ssl_certificate " + path("cert.pem") + ";\n";
    config += "    ssl_certificate_key " + path("key.pem") + ";\n";
    // A high limit keeps nginx from closing a busy keep-alive connection, which would add
    // connections the client did not open.
    config += "    keepalive_requests 100000;\n";
    config += "    " + options.locations + "\n  }\n";
    // A second, plain-http server on its own port answers stub_status, with its access log off so
    // these questions never show among the served requests.
    config += "  server {\n    listen 127.0.0.1:" + std::to_string(statusPort) + ";\n";
    config += "    access_log off;\n    location = /status { stub_status; }\n  }\n}\n";
    return config;
}

// "1702712345.123" (nginx's $msec, $request_time): milliseconds.
std::int64_t Millis(const std::string& text) {
    const std::size_t dot = text.find('.');
    // "1702712345.123" gives 1702712345 * 1000 + 123 = 1702712345123; text with no dot counts as
    // whole seconds.
    if (dot == std::string::npos) return std::atoll(text.c_str()) * 1000;
    return std::atoll(text.substr(0, dot).c_str()) * 1000 +
           std::atoll(text.substr(dot + 1, 3).c_str());
}

}  // namespace

NginxProgram FindNginx() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    std::string root;
    // An empty variable is treated like an unset one; with XDG_CACHE_HOME=/c the binary is looked
    // for at /c/tessaloom-tools/nginx/usr/sbin/nginx, since kBinary is absolute.
    if (cache != nullptr && *cache != '\0') {
        root = std::string(cache) + "/tessaloom-tools/nginx";
    } else if (home != nullptr && *home != '\0') {
        root = std::string(home) + "/.cache/tessaloom-tools/nginx";
    }
    if (!root.empty()) {
        NginxProgram unpacked{root + kBinary, root + kEchoModule};
        if (Readable(unpacked.binary) && Readable(unpacked.echoModule)) return unpacked;
    }
    // The cached copy is used only when both files there are readable; the system pair is likewise
    // taken only whole.
    if (Readable(kBinary) && Readable(kEchoModule)) return {kBinary, kEchoModule};
    return {};
}

std::size_t ConnectionCount(const std::vector<ServedRequest>& requests) {
    // Requests on the same connection share its serial number, so the set holds one entry per
    // connection.
    std::set<std::int64_t> connections;
    for (const ServedRequest& request : requests) connections.insert(request.connection);
    return connections.size();
}

int MostAtOnce(const std::vector<ServedRequest>& requests) {
    // (time, +1 at a start or -1 at an end); at the same time the ends come first.
    std::vector<std::pair<std::int64_t, int>> events;
    for (const ServedRequest& request : requests) {
        events.emplace_back(request.startMs, 1);
        events.emplace_back(request.endMs, -1);
    }
    // Pairs sort by time, then by delta, so -1 comes before +1 at the same millisecond: [100,200]
    // and [200,300] give 1, 0, 1, 0, so most is 1, not 2.
    std::sort(events.begin(), events.end());
    int now = 0;
    int most = 0;
    for (const auto& event : events) {
        now += event.second;
        most = std::max(most, now);
    }
    return most;
}

NginxServer::NginxServer(const NginxProgram& program, const std::string& folder,
                         const Options& options)
    : folder_(folder), certificate_(folder + "/cert.pem"), accessLog_(folder + "/access.log") {
    // FindNginx returns an empty binary when it found none, so the error is the skip text tests
    // print.
    if (program.binary.empty()) {
        error_ = kNginxMissing;
        return;
    }
    sandbox::TlsIdentity identity;
    if (!sandbox::MakeTlsIdentity({}, identity, error_)) return;
    if (!Write(certificate_, identity.certificatePem) ||
        !Write(folder + "/key.pem", identity.keyPem)) {
        error_ = "cannot write the TLS identity into " + folder;
        return;
    }
    // A port found free may be taken before nginx binds it: then another.
    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = FreePort();
        // A port just closed can be handed out again, so the status port is redrawn until it
        // differs.
        do {
            statusPort_ = FreePort();
        } while (statusPort_ == port_);
        if (!Write(folder + "/nginx.conf", Config(program, folder, port_, statusPort_, options))) {
            error_ = "cannot write " + folder + "/nginx.conf";
            return;
        }
        // -p sets nginx's prefix to the folder and -e sends its start-up errors to the folder's
        // log, so nothing is written outside the folder.
        nginx_ = std::make_unique<ChildProgram>(
            std::vector<std::string>{program.binary, "-p", folder + "/", "-c",
                                     folder + "/nginx.conf", "-e", folder + "/error.log"},
            folder + "/nginx.stderr");
        if (!nginx_->Started()) {
            error_ = "cannot start " + program.binary;
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        bool ended = false;
        while (std::chrono::steady_clock::now() < deadline) {
            // A value means nginx has already exited, so waiting longer is pointless; otherwise
            // each 10 ms poll also tries a connect.
            if (nginx_->WaitFor(std::chrono::milliseconds(10)).has_value()) {
                ended = true;
                break;
            }
            if (Listening(port_)) {
                error_.clear();
                return;
            }
        }
        error_ = "nginx did not listen on port " + std::to_string(port_) + ": " +
                 ReadFile(folder + "/error.log") + ReadFile(folder + "/nginx.stderr");
        // Only an nginx that exited, typically because a port was taken, earns another attempt
        // with fresh ports; one still running but not listening after 5 s ends the loop, and the
        // destructor stops it.
        if (!ended) break;
    }
}

NginxServer::~NginxServer() {
    if (nginx_ == nullptr) return;
    nginx_->Signal(SIGTERM);
    // Past the bound the child is killed as it goes.
    nginx_->WaitFor(kBound);
}

std::string NginxServer::Base() const { return "https://127.0.0.1:" + std::to_string(port_); }

int NginxServer::AcceptedConnections() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The 5 s receive timeout bounds the recv loop if nginx does not answer.
    const timeval bound{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(statusPort_));
    std::string answer;
    const std::string request = "GET /status HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    const bool connected =
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // Counted before reading, so the total subtracted below includes this question as well.
    questions_ += connected ? 1 : 0;
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; HTTP/1.0 has nginx close after
    // answering, which ends the recv loop at 0.
    if (connected && ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                         static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
            answer.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    // "... server accepts handled requests\n 12 12 40 \n...": the start-up check and every
    // question so far, this one included, are among them.
    constexpr std::string_view kHeader = "accepts handled requests\n";
    const std::size_t header = answer.find(kHeader);
    if (header == std::string::npos) return -1;
    // atoll skips the leading space and stops at the first space after the digits, so it reads
    // only the accepts number.
    const long long accepts = std::atoll(answer.c_str() + header + kHeader.size());
    // With accepts 12 and three questions made, the start-up connect and those three are
    // subtracted: 12 - 1 - 3 = 8.
    return static_cast<int>(accepts) - 1 - questions_;
}

// Each pass rereads the whole log from the start and replaces the previous result, so a request
// appears once however many passes run.
std::vector<ServedRequest> NginxServer::Requests(std::size_t atLeast) const {
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    std::vector<ServedRequest> requests;
    for (;;) {
        requests.clear();
        std::ifstream in(accessLog_);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            ServedRequest request;
            std::string msec;
            std::string took;
            fields >> request.connection >> msec >> took >> request.status >> request.protocol >>
                request.uri;
            // A line missing any of the six fields is skipped; the next pass reads it again once
            // it is complete.
            if (!fields) continue;  // a line still being written
            request.endMs = Millis(msec);
            // For msec "1000.250" and took "0.050", endMs is 1000250 and startMs 1000200.
            request.startMs = request.endMs - Millis(took);
            requests.push_back(std::move(request));
        }
        // With atLeast 0 the first pass is returned; past the deadline the requests found so far
        // are returned, possibly fewer than asked.
        if (requests.size() >= atLeast || std::chrono::steady_clock::now() >= deadline) {
            return requests;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace tessaloom::testsupport
