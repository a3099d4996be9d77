#include "app/endpoints.h"

#include "app/ini_file.h"
#include "app/program_folder.h"
#include "support/gbk_text.h"
#include "web/http_object_request.h"
#include "web/web_client.h"

namespace tessaloom {
namespace {

constexpr int kLongestTimeoutSeconds = 24 * 3600;

bool IsControlByte(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// host[:port] only: anything that would make an address mean another host or path is refused.
bool ValidHost(std::string_view host) {
    if (host.empty()) return false;
    for (unsigned char byte : host) {
        if (IsControlByte(byte) || byte == ' ' || byte == '/' || byte == '\\' || byte == '?' ||
            byte == '#' || byte == '@') {
            return false;
        }
    }
    return true;
}

bool ValidConfigBase(std::string_view base) {
    if (base.empty()) return false;
    for (unsigned char byte : base) {
        if (IsControlByte(byte)) return false;
    }
    const std::string lower = AsciiLower(base.substr(0, 8));
    for (std::string_view scheme : {"http://", "https://"}) {
        if (lower.rfind(scheme, 0) == 0) {
            const std::string_view rest = base.substr(scheme.size());
            return !rest.empty() && rest.front() != '/' && rest.find(' ') == std::string_view::npos;
        }
    }
    return true;
}

// The document's address is the base followed by "/logo320.xml": a trailing "/" would double.
std::string WithoutTrailingSlashes(std::string base) {
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base;
}

bool ParseTimeout(std::string_view text, int& seconds) {
    if (text.empty() || text.size() > 9) return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > kLongestTimeoutSeconds) return false;
    seconds = value;
    return true;
}

struct Option {
    std::string_view name;
    std::string Endpoints::*host;
};

constexpr Option kHostOptions[] = {
    {"--gateway-host", &Endpoints::gatewayHost},
    {"--proxy-host", &Endpoints::proxyHost},
    {"--item-host", &Endpoints::itemHost},
    {"--mall-host", &Endpoints::mallHost},
};

// Takes "--name value" or "--name=value" at args[index]. Returns false when args[index] is
// not this option; sets `missing` when the option has no value.
bool TakeOption(std::vector<std::string>& args, std::size_t index, std::string_view name,
                std::string& value, bool& missing) {
    const std::string& arg = args[index];
    if (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 &&
        arg[name.size()] == '=') {
        value = arg.substr(name.size() + 1);
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(index));
        return true;
    }
    if (arg != name) return false;
    if (index + 1 >= args.size() || args[index + 1].rfind("--", 0) == 0) {
        missing = true;
        return true;
    }
    value = args[index + 1];
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(index),
               args.begin() + static_cast<std::ptrdiff_t>(index) + 2);
    return true;
}

Endpoints& CurrentStore() {
    static Endpoints endpoints = DefaultEndpoints();
    return endpoints;
}

}  // namespace

Endpoints DefaultEndpoints() {
    Endpoints endpoints;
    // An owner with keys of their own puts logo320.xml into the program folder.
    endpoints.configBase = ProgramFolder();
    endpoints.gatewayHost = "gw.api.taobao.com";
    endpoints.proxyHost = "127.0.0.1:8800";
    endpoints.itemHost = "item.taobao.com";
    endpoints.mallHost = "detail.tmall.com";
    endpoints.timeoutSeconds = 0;
    return endpoints;
}

bool LoadEndpointSettings(const std::string& programFolder, Endpoints& endpoints,
                          std::string& error) {
    endpoints = DefaultEndpoints();
    endpoints.configBase = programFolder;
    const std::string path = programFolder + "/endpoints.ini";
    auto read = [&](const char* key) { return ReadIniString(path, "ENDPOINTS", key); };
    bool ok = true;
    auto fail = [&](const std::string& message) {
        if (ok) error = message;
        ok = false;
    };

    if (std::string base = read("config_base"); !base.empty()) {
        if (ValidConfigBase(base)) {
            endpoints.configBase = WithoutTrailingSlashes(base);
        } else {
            fail(path + ": config_base is not an address or folder");
        }
    }
    static constexpr std::pair<const char*, std::string Endpoints::*> kHostKeys[] = {
        {"gateway_host", &Endpoints::gatewayHost},
        {"proxy_host", &Endpoints::proxyHost},
        {"item_host", &Endpoints::itemHost},
        {"mall_host", &Endpoints::mallHost},
    };
    for (const auto& [key, member] : kHostKeys) {
        std::string host = read(key);
        if (host.empty()) continue;
        if (ValidHost(host)) {
            endpoints.*member = host;
        } else {
            fail(path + ": " + key + " must be host or host:port, not '" + host + "'");
        }
    }
    if (std::string timeout = read("timeout"); !timeout.empty()) {
        if (!ParseTimeout(timeout, endpoints.timeoutSeconds)) {
            fail(path + ": timeout must be a positive whole number of seconds, not '" + timeout +
                 "'");
        }
    }
    return ok;
}

Endpoints LoadEndpointSettings(const std::string& programFolder) {
    Endpoints endpoints;
    std::string error;
    LoadEndpointSettings(programFolder, endpoints, error);
    return endpoints;
}

bool ApplyEndpointOptions(std::vector<std::string>& args, Endpoints& endpoints,
                          std::string& error) {
    // --home first, wherever it stands: it moves the folder that endpoints.ini is read from.
    for (std::size_t i = 0; i < args.size() && args[i] != "--";) {
        std::string value;
        bool missing = false;
        if (!TakeOption(args, i, "--home", value, missing)) {
            ++i;
            continue;
        }
        if (missing || value.empty()) {
            error = "--home needs a folder";
            return false;
        }
        SetProgramFolder(value);
        std::string settingsError;
        if (!LoadEndpointSettings(ProgramFolder(), endpoints, settingsError)) {
            error = settingsError;
            return false;
        }
    }

    for (std::size_t i = 0; i < args.size() && args[i] != "--";) {
        std::string value;
        bool missing = false;
        bool taken = false;
        for (const Option& option : kHostOptions) {
            if (!TakeOption(args, i, option.name, value, missing)) continue;
            taken = true;
            if (missing || !ValidHost(value)) {
                error = std::string(option.name) + " needs host or host:port" +
                        (missing ? std::string() : ", not '" + value + "'");
                return false;
            }
            endpoints.*option.host = value;
            break;
        }
        if (taken) continue;
        if (TakeOption(args, i, "--config-base", value, missing)) {
            if (missing || !ValidConfigBase(value)) {
                error = "--config-base needs an http:// address, a file: address or a folder";
                return false;
            }
            endpoints.configBase = WithoutTrailingSlashes(value);
            continue;
        }
        if (TakeOption(args, i, "--timeout", value, missing)) {
            if (missing || !ParseTimeout(value, endpoints.timeoutSeconds)) {
                error = "--timeout needs a positive whole number of seconds" +
                        (missing ? std::string() : ", not '" + value + "'");
                return false;
            }
            continue;
        }
        ++i;
    }
    return true;
}

void SetCurrentEndpoints(const Endpoints& endpoints) {
    // Called before any worker starts; workers only read.
    CurrentStore() = endpoints;
    if (endpoints.timeoutSeconds > 0) {
        WebClient::SetDefaultTimeoutSeconds(endpoints.timeoutSeconds);
        SetHttpObjectDefaultTimeoutSeconds(endpoints.timeoutSeconds);
    }
}

const Endpoints& CurrentEndpoints() { return CurrentStore(); }

}  // namespace tessaloom
