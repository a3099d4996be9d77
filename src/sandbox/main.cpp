// tessaloom-sandbox: the marketplace's services on 127.0.0.1, for trying the tool without
// a network.
#include <pthread.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cmdline/command_line.h"
#include "sandbox_server.h"
#include "support/gbk_text.h"

namespace {

using tessaloom::Credential;
using tessaloom::sandbox::SandboxOptions;
using tessaloom::sandbox::SandboxServer;

// Help text CLI11 shows above the options; the shop pages are reached through shopN.localhost host
// names on the same single port.
const char kDescription[] =
    "The marketplace's services on 127.0.0.1, all on one port:\n"
    "  /logo320.xml        the preset-information document (the credentials)\n"
    "  /news.html          the news page the window's start page links to\n"
    "  /router/rest        the open-platform gateway (taobao.item.get, signed, xml)\n"
    "  /item_get           the item-info proxy (POST _id, m)\n"
    "  /pic/...            picture hosts: real 16x16 JPEG, PNG, GIF or BMP pictures by the\n"
    "                      extension (others: no picture); /pic/missing/... gives 404,\n"
    "                      /pic/empty/... an empty body, /pic/html/... an HTML page, and\n"
    "                      /pic/truncated/... half a picture before the connection closes\n"
    "  shopN.localhost/... the catalogue's shops: search and category listing pages";

const char kFooter[] =
    "Faults apply to the gateway, the proxy and the pictures, drawn from the seed and a\n"
    "request counter. SIGINT or SIGTERM stop the service.";

// The service settings go straight into `options`; credentials stay raw KEY:SECRET strings until
// parsing ends, and the two list flags end the run before any server starts.
struct Arguments {
    SandboxOptions options;
    std::vector<std::string> credentials;
    bool listCredentials = false;
    bool listItems = false;
};

// The options that shape the catalogue and the service.
void AddServiceOptions(CLI::App& app, Arguments& arguments) {
    SandboxOptions& options = arguments.options;
    app.add_option("--port", options.port, "Port to listen on (0 picks a free port)")
        ->check(CLI::Range(0, 65535))
        ->capture_default_str();
    app.add_option("--seed", options.seed, "Seed of the catalogue and of the faults")
        ->capture_default_str();
    app.add_option("--items", options.itemCount, "Number of items in the catalogue")
        ->check(CLI::Range(0, 1000000))
        ->capture_default_str();
    // A value passes only when its first colon has a character on each side, so "k:" and ":s" are
    // refused, and CLI11 reads the empty returned string as success; "k:s:t" passes and later
    // splits into key "k" and secret "s:t".
    app.add_option("--credential", arguments.credentials,
                   "A credential to serve and accept; repeat for more. Keys ending in 99 belong "
                   "to the proxy. Default: three gateway keys and one proxy key")
        ->type_name("KEY:SECRET")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->check(CLI::Validator(
            [](const std::string& value) {
                const std::size_t colon = value.find(':');
                return colon != std::string::npos && colon > 0 && colon + 1 < value.size()
                           ? std::string()
                           : std::string("needs KEY:SECRET");
            },
            "KEY:SECRET"));
    app.add_option("--failing", options.failingKeys,
                   "Calls with this key are refused (code 7, App Call Limited); repeat for more")
        ->type_name("KEY")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->check(CLI::Validator(
            [](const std::string& value) {
                return value.empty() ? std::string("needs a key") : std::string();
            },
            "KEY"));
    app.add_option("--timestamp-tolerance", options.timestampToleranceSeconds,
                   "Refuse gateway timestamps further than S seconds from the local clock "
                   "(-1 does not check)")
        ->check(CLI::Range(-1, 100000000))
        ->capture_default_str();
    app.add_option("--latency-ms", options.latencyMs, "Delay every request by N milliseconds")
        ->check(CLI::Range(0, 600000))
        ->capture_default_str();
    // Each worker holds one connection at a time, so with --workers 4 a fifth kept-alive client
    // waits until a connection closes or idles past the server's one-second keep-alive timeout.
    app.add_option("--workers", options.workerThreads,
                   "Threads serving connections, so requests served at once (a kept-alive "
                   "connection holds one)")
        ->check(CLI::Range(1, 1024))
        ->capture_default_str();
    app.add_option("--failing-page", options.failingPage, "Listing pages numbered N answer 503")
        ->check(CLI::Range(0, 1000000));
    app.add_option("--main-pictures", options.mainPictures,
                   "Main pictures per item (0: one to five, as drawn)")
        ->check(CLI::Range(0, 1000))
        ->capture_default_str();
    app.add_option("--picture-hosts", options.pictureHosts,
                   "Pictures (main, property and description) spread over img1.localhost ... "
                   "imgN.localhost on this port, as a picture CDN serves them (0: all on "
                   "127.0.0.1)")
        ->check(CLI::Range(0, 100))
        ->capture_default_str();
    app.add_flag("--tls", options.tls,
                 "Serve HTTPS, with a certificate made at start-up for 127.0.0.1, localhost and "
                 "the shop hosts; its PEM file is written to --tls-cert, for the clients' "
                 "--ca-file");
    app.add_option("--tls-cert", options.certificateFile,
                   "Where --tls writes the certificate (default: tessaloom-sandbox-PORT.pem in "
                   "the system's temporary folder; printed at start)")
        ->type_name("FILE");
}

// The faults the service answers with.
void AddFaultOptions(CLI::App& app, SandboxOptions& options) {
    // Each share must lie in 0 to 1. The server draws one number per gateway, proxy or picture
    // request and tests the shares cumulatively: with --error-share 0.1 and --drop-share 0.2,
    // draws below 0.1 give an error and draws from 0.1 up to 0.3 a dropped connection.
    auto share = [&app](const char* name, double& target, const char* help) {
        app.add_option(name, target, help)->check(CLI::Range(0.0, 1.0))->type_name("X");
    };
    share("--error-share", options.errorShare,
          "Share (0..1) of gateway/proxy calls answered with an error (pictures: 404)");
    share("--drop-share", options.dropShare,
          "Share of requests whose connection drops after the headers");
    share("--hang-share", options.hangShare, "Share of requests never answered");
    // A hung request is answered 504 after this many seconds, or sooner when Stop wakes the wait.
    app.add_option("--hang-limit", options.hangLimitSeconds,
                   "Seconds a never-answered request is held")
        ->check(CLI::Range(0, 600))
        ->capture_default_str();
    share("--garbage-share", options.garbageShare, "Share of requests answered with garbage bytes");
}

// Returns -1 to go on, otherwise the exit code.
int ParseArguments(const std::vector<std::string>& args, Arguments& arguments) {
    CLI::App app(kDescription, "tessaloom-sandbox");
    tessaloom::cmdline::SetUpProgram(app);
    AddServiceOptions(app, arguments);
    AddFaultOptions(app, arguments.options);
    app.add_flag("--list-credentials", arguments.listCredentials, "Print the credentials and exit");
    app.add_flag("--log", arguments.options.logRequests,
                 "Write one line per request to standard error");
    app.add_flag("--list-items", arguments.listItems,
                 "Print the catalogue (id, shop host, category, price, title) and exit");
    app.footer(kFooter);
    // A non-negative result from Parse becomes the exit code; only -1 lets the run continue.
    if (const int code = tessaloom::cmdline::Parse(app, args); code >= 0) return code;
    // Every string here passed the validator, so the colon is always found and both pieces are
    // non-empty.
    for (const std::string& credential : arguments.credentials) {
        const std::size_t colon = credential.find(':');
        arguments.options.credentials.push_back(
            {credential.substr(0, colon), credential.substr(colon + 1)});
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    if (const int code = ParseArguments(std::vector<std::string>(argv + 1, argv + argc), arguments);
        code >= 0) {
        return code;
    }
    SandboxOptions& options = arguments.options;
    const bool listCredentials = arguments.listCredentials;
    const bool listItems = arguments.listItems;
    // Filled here as well as in the server, so --list-credentials prints the defaults when no
    // --credential was given.
    if (options.credentials.empty()) options.credentials = tessaloom::sandbox::DefaultCredentials();
    if (listCredentials) {
        for (const Credential& credential : options.credentials)
            std::cout << credential.key << ":" << credential.secret << "\n";
        return 0;
    }

    if (listItems) {
        // Picture addresses in the catalogue name the port; the listing does not show them.
        tessaloom::sandbox::Catalog catalog = tessaloom::sandbox::Catalog::Generate(
            options.seed, options.itemCount, "http://127.0.0.1:" + std::to_string(options.port));
        // One tab-separated line per item in catalogue order; titles are kept in GBK and converted
        // to UTF-8 only for printing.
        for (const tessaloom::sandbox::CatalogItem& item : catalog.Items())
            std::cout << item.id << '\t' << item.shopHost << '\t' << item.categoryId << '\t'
                      << item.price << '\t' << tessaloom::GbkToUtf8(item.title) << '\n';
        return 0;
    }

    // The signals are taken by sigwait below, not by a handler: block them before any
    // server thread starts, so that every thread inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // With SIGPIPE ignored, writing to a connection the client has closed fails with an error
    // instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    SandboxServer server(options);
    if (!server.Start()) {
        std::cerr << "tessaloom-sandbox: cannot listen on 127.0.0.1:" << options.port << "\n";
        return 1;
    }
    // Printed after Start so that with --port 0 the bound port shows; std::endl flushes, so a
    // process reading the output gets the address at once.
    std::cout << "listening on " << server.BaseAddress() << std::endl;
    if (server.Options().tls) std::cout << "certificate " << server.CertificateFile() << std::endl;
    std::cerr << "tessaloom-sandbox: " << server.Catalog().Items().size() << " items in "
              << server.Catalog().Shops().size() << " shops; " << options.credentials.size()
              << " credentials" << std::endl;

    int received = 0;
    // The main thread sleeps here until SIGINT or SIGTERM; since every thread blocks them, sigwait
    // is the only place they are taken.
    sigwait(&signals, &received);
    std::cerr << "tessaloom-sandbox: stopping" << std::endl;
    // Stop wakes requests paused for latency or a hang, stops the listener and joins its thread
    // before main returns.
    server.Stop();
    return 0;
}
