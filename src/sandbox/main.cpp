// tessaloom-sandbox: the marketplace's services on 127.0.0.1, for trying the tool without
// a network.
#include <pthread.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "sandbox_server.h"
#include "support/gbk_text.h"

namespace {

using tessaloom::Credential;
using tessaloom::sandbox::SandboxOptions;
using tessaloom::sandbox::SandboxServer;

const char kUsage[] =
    "Usage: tessaloom-sandbox [options]\n"
    "\n"
    "Serves on http://127.0.0.1:PORT, all on one port:\n"
    "  /logo320.xml        the preset-information document (the credentials)\n"
    "  /news.html          the news page the window's start page links to\n"
    "  /router/rest        the open-platform gateway (taobao.item.get, signed, xml)\n"
    "  /item_get           the item-info proxy (POST _id, m)\n"
    "  /pic/...            picture hosts (format by extension; /pic/missing/... gives 404)\n"
    "  shop and category listing pages of the catalogue's shops\n"
    "\n"
    "Options:\n"
    "  --port N              port to listen on (default 8800; 0 picks a free port)\n"
    "  --seed N              seed of the catalogue and of the faults (default 1)\n"
    "  --items N             number of items in the catalogue (default 1200)\n"
    "  --credential KEY:SECRET\n"
    "                        a credential to serve and accept; repeat for more. Keys ending\n"
    "                        in 99 belong to the proxy. Default: three gateway keys and one\n"
    "                        proxy key\n"
    "  --failing KEY         calls with this key are refused (code 7, App Call Limited);\n"
    "                        repeat for more\n"
    "  --timestamp-tolerance S\n"
    "                        refuse gateway timestamps further than S seconds from the\n"
    "                        local clock (default 600; -1 does not check)\n"
    "  --latency-ms N        delay every request by N milliseconds (default 0)\n"
    "  --error-share X       share (0..1) of gateway/proxy calls answered with an error\n"
    "                        (pictures: 404)\n"
    "  --drop-share X        share of requests whose connection drops after the headers\n"
    "  --hang-share X        share of requests never answered (held until --hang-limit)\n"
    "  --hang-limit S        seconds a never-answered request is held (default 600)\n"
    "  --garbage-share X     share of requests answered with garbage bytes\n"
    "  --workers N           threads serving connections, so requests served at once\n"
    "                        (default 64; a kept-alive connection holds one)\n"
    "  --main-pictures N     main pictures per item (default 0: one to five, as drawn)\n"
    "  --picture-hosts N     main and property pictures spread over img1.localhost ...\n"
    "                        imgN.localhost on this port (default 0: all on 127.0.0.1)\n"
    "  --list-credentials    print the credentials and exit\n"
    "  --log                 write one line per request to standard error\n"
    "  --list-items          print the catalogue (id, shop host, category, price, title)\n"
    "                        and exit\n"
    "  --help                this text\n"
    "\n"
    "Faults apply to the gateway, the proxy and the pictures, drawn from the seed and a\n"
    "request counter. SIGINT or SIGTERM stop the service.\n";

bool ParseNumber(const std::string& text, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0';
}

bool ParseInteger(const std::string& text, long long& value) {
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, 10);
    return !text.empty() && end && *end == '\0';
}

// Returns false with a message for a bad command line.
bool ParseArguments(const std::vector<std::string>& args, SandboxOptions& options, bool& help,
                    bool& listCredentials, bool& listItems, std::string& error) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool hasValue = false;
        if (std::size_t equals = name.find('=');
            name.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
            hasValue = true;
        }
        if (name == "--help" || name == "-h") {
            help = true;
            continue;
        }
        if (name == "--list-credentials") {
            listCredentials = true;
            continue;
        }
        if (name == "--list-items") {
            listItems = true;
            continue;
        }
        if (name == "--log") {
            options.logRequests = true;
            continue;
        }
        static const char* const kValueOptions[] = {
            "--port",       "--seed",          "--items",
            "--credential", "--failing",       "--timestamp-tolerance",
            "--latency-ms", "--hang-limit",    "--error-share",
            "--drop-share", "--hang-share",    "--garbage-share",
            "--workers",    "--main-pictures", "--picture-hosts"};
        if (std::find(std::begin(kValueOptions), std::end(kValueOptions), name) ==
            std::end(kValueOptions)) {
            error = "unknown option " + name;
            return false;
        }
        if (!hasValue) {
            if (i + 1 >= args.size()) {
                error = "missing value for " + name;
                return false;
            }
            value = args[++i];
        }
        long long integer = 0;
        double number = 0;
        auto share = [&](double& target) {
            if (!ParseNumber(value, number) || number < 0 || number > 1) return false;
            target = number;
            return true;
        };
        bool ok = true;
        if (name == "--port") {
            ok = ParseInteger(value, integer) && integer >= 0 && integer <= 65535;
            options.port = static_cast<int>(integer);
        } else if (name == "--seed") {
            ok = ParseInteger(value, integer) && integer >= 0 && integer <= 0xFFFFFFFFLL;
            options.seed = static_cast<std::uint32_t>(integer);
        } else if (name == "--items") {
            ok = ParseInteger(value, integer) && integer >= 0 && integer <= 1000000;
            options.itemCount = static_cast<int>(integer);
        } else if (name == "--credential") {
            std::size_t colon = value.find(':');
            ok = colon != std::string::npos && colon > 0 && colon + 1 < value.size();
            if (ok)
                options.credentials.push_back({value.substr(0, colon), value.substr(colon + 1)});
        } else if (name == "--failing") {
            ok = !value.empty();
            options.failingKeys.push_back(value);
        } else if (name == "--timestamp-tolerance") {
            ok = ParseInteger(value, integer) && integer >= -1 && integer <= 100000000;
            options.timestampToleranceSeconds = static_cast<int>(integer);
        } else if (name == "--latency-ms") {
            ok = ParseInteger(value, integer) && integer >= 0 && integer <= 600000;
            options.latencyMs = static_cast<int>(integer);
        } else if (name == "--hang-limit") {
            ok = ParseInteger(value, integer) && integer >= 0 && integer <= 600;
            options.hangLimitSeconds = static_cast<int>(integer);
        } else if (name == "--workers") {
            ok = ParseInteger(value, integer) && integer >= 1 && integer <= 1024;
            options.workerThreads = static_cast<int>(integer);
        } else if (name == "--main-pictures") {
            ok = ParseInteger(value, integer) && integer >= 0 && integer <= 1000;
            options.mainPictures = static_cast<int>(integer);
        } else if (name == "--picture-hosts") {
            ok = ParseInteger(value, integer) && integer >= 0 && integer <= 100;
            options.pictureHosts = static_cast<int>(integer);
        } else if (name == "--error-share") {
            ok = share(options.errorShare);
        } else if (name == "--drop-share") {
            ok = share(options.dropShare);
        } else if (name == "--hang-share") {
            ok = share(options.hangShare);
        } else if (name == "--garbage-share") {
            ok = share(options.garbageShare);
        } else {
            error = "unknown option " + name;
            return false;
        }
        if (!ok) {
            error = "bad value for " + name + ": " + value;
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    SandboxOptions options;
    bool help = false;
    bool listCredentials = false;
    bool listItems = false;
    std::string error;
    if (!ParseArguments(args, options, help, listCredentials, listItems, error)) {
        std::cerr << "tessaloom-sandbox: " << error << "\n(see --help)\n";
        return 2;
    }
    if (help) {
        std::cout << kUsage;
        return 0;
    }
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
    std::signal(SIGPIPE, SIG_IGN);

    SandboxServer server(options);
    if (!server.Start()) {
        std::cerr << "tessaloom-sandbox: cannot listen on 127.0.0.1:" << options.port << "\n";
        return 1;
    }
    std::cout << "listening on " << server.BaseAddress() << std::endl;
    std::cerr << "tessaloom-sandbox: " << server.Catalog().Items().size() << " items in "
              << server.Catalog().Shops().size() << " shops; " << options.credentials.size()
              << " credentials" << std::endl;

    int received = 0;
    sigwait(&signals, &received);
    std::cerr << "tessaloom-sandbox: stopping" << std::endl;
    server.Stop();
    return 0;
}
