/*
 * Validates and combines endpoint settings in a fixed order: built-in defaults, then endpoints.ini
 * of the program folder, then command-line overrides, with a --home override moving the program
 * folder before the file is read. Host values must hold only scheme, host and port, and they are
 * stored with their scheme lower-cased; config bases lose trailing slashes. SetCurrentEndpoints
 * copies the result into a function-local store that CurrentEndpoints returns, and passes a
 * positive timeout on to both web clients.
 */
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

std::size_t HostSchemeLength(std::string_view setting) {
    const std::string lower = AsciiLower(setting.substr(0, 8));
    if (lower.rfind("https://", 0) == 0) return 8;
    if (lower.rfind("http://", 0) == 0) return 7;
    return 0;
}

// The scheme in lower case, the rest as written.
std::string NormalHostSetting(std::string_view setting) {
    const std::size_t scheme = HostSchemeLength(setting);
    return AsciiLower(setting.substr(0, scheme)) + std::string(setting.substr(scheme));
}

// [scheme]host[:port] only: anything that would make an address mean another host or path is
// refused.
bool ValidHost(std::string_view host) {
    host.remove_prefix(HostSchemeLength(host));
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
            // An http(s) base must have a host before any path and no blank; any other text
            // without control bytes is taken as a folder or file: address.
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
    // At most nine digits keeps value below 1,000,000,000, so it cannot overflow an int before the
    // range check; signs, blanks and "0" are refused and seconds is left unchanged.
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

// Ties a command-line option's name to its override field and to the Endpoints field it sets, so
// ResolveEndpoints handles the four host options in one loop.
struct Option {
    std::string_view name;
    std::optional<std::string> EndpointOverrides::*value;
    std::string Endpoints::*host;
};

constexpr Option kHostOptions[] = {
    {"--gateway-host", &EndpointOverrides::gatewayHost, &Endpoints::gatewayHost},
    {"--proxy-host", &EndpointOverrides::proxyHost, &Endpoints::proxyHost},
    {"--item-host", &EndpointOverrides::itemHost, &Endpoints::itemHost},
    {"--mall-host", &EndpointOverrides::mallHost, &Endpoints::mallHost},
};

Endpoints& CurrentStore() {
    // Initialised on first use, so DefaultEndpoints reads ProgramFolder() at that moment.
    static Endpoints endpoints = DefaultEndpoints();
    return endpoints;
}

}  // namespace

std::string EndpointAddress(std::string_view hostSetting) {
    const std::size_t scheme = HostSchemeLength(hostSetting);
    if (scheme == 0) return "http://" + std::string(hostSetting);
    return AsciiLower(hostSetting.substr(0, scheme)) + std::string(hostSetting.substr(scheme));
}

std::string EndpointHost(std::string_view hostSetting) {
    return std::string(hostSetting.substr(HostSchemeLength(hostSetting)));
}

// A leading '-' is refused so that a following option name is not taken as the value.
bool ValidHostOption(std::string_view host) { return ValidHost(host) && host.front() != '-'; }

bool ValidConfigBaseOption(std::string_view base) {
    return ValidConfigBase(base) && base.front() != '-';
}

bool ParseTimeoutOption(std::string_view text, int& seconds) { return ParseTimeout(text, seconds); }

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
    // Every field starts from the defaults, with configBase set to the folder given, so a key
    // absent from the file keeps that value.
    endpoints = DefaultEndpoints();
    endpoints.configBase = programFolder;
    const std::string path = programFolder + "/endpoints.ini";
    auto read = [&](const char* key) { return ReadIniString(path, "ENDPOINTS", key); };
    bool ok = true;
    // Only the first bad value's message is kept; reading goes on so each good value still
    // applies, and a bad one leaves the earlier value in place.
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
            endpoints.*member = NormalHostSetting(host);
        } else {
            fail(path + ": " + key + " must be host, host:port or https://host:port, not '" + host +
                 "'");
        }
    }
    if (std::string timeout = read("timeout"); !timeout.empty()) {
        // ParseTimeout writes only on success, so a bad timeout keeps the default.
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

bool ResolveEndpoints(const EndpointOverrides& overrides, Endpoints& endpoints,
                      std::string& error) {
    if (overrides.home) {
        if (overrides.home->empty()) {
            error = "--home needs a folder";
            return false;
        }
        // The folder moves first because LoadEndpointSettings below reads endpoints.ini from
        // ProgramFolder().
        SetProgramFolder(*overrides.home);
    }
    if (!LoadEndpointSettings(ProgramFolder(), endpoints, error)) return false;
    for (const Option& option : kHostOptions) {
        const std::optional<std::string>& value = overrides.*option.value;
        if (!value) continue;
        // The first bad override ends the call, and endpoints then holds whatever was applied
        // before it.
        if (!ValidHostOption(*value)) {
            error = std::string(option.name) +
                    " needs host, host:port or https://host:port, not '" + *value + "'";
            return false;
        }
        endpoints.*option.host = NormalHostSetting(*value);
    }
    if (overrides.configBase) {
        if (!ValidConfigBaseOption(*overrides.configBase)) {
            error = "--config-base needs an http:// address, a file: address or a folder";
            return false;
        }
        endpoints.configBase = WithoutTrailingSlashes(*overrides.configBase);
    }
    if (overrides.timeout && !ParseTimeout(*overrides.timeout, endpoints.timeoutSeconds)) {
        error =
            "--timeout needs a positive whole number of seconds, not '" + *overrides.timeout + "'";
        return false;
    }
    return true;
}

void SetCurrentEndpoints(const Endpoints& endpoints) {
    // Called before any worker starts; workers only read.
    CurrentStore() = endpoints;
    // A timeout of 0 leaves the web clients' timeouts as they are.
    if (endpoints.timeoutSeconds > 0) {
        WebClient::SetDefaultTimeoutSeconds(endpoints.timeoutSeconds);
        SetHttpObjectDefaultTimeoutSeconds(endpoints.timeoutSeconds);
    }
}

const Endpoints& CurrentEndpoints() { return CurrentStore(); }

}  // namespace tessaloom
