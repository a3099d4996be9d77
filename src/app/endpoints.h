// The one place that names the hosts the program talks to.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom {

// The host settings hold host[:port], or "https://host[:port]" for a host that is reached over
// HTTPS ("http://host" is accepted and kept as written).
struct Endpoints {
    std::string configBase;   // "http(s)://host[:port][/path]", a folder, or a file: address
    std::string gatewayHost;  // [scheme]host[:port] of the open-platform gateway
    std::string proxyHost;    // [scheme]host[:port] of the item-info proxy
    std::string itemHost;     // the marketplace's item-page host
    std::string mallHost;     // the mall's item-detail host
    int timeoutSeconds = 0;   // 0: the built-in defaults (90 s web, 15 s per phase scripted)
};

Endpoints DefaultEndpoints();

// "http://host[:port]" or "https://host[:port]" of a host setting: its own scheme, else http.
std::string EndpointAddress(std::string_view hostSetting);
// host[:port] of a host setting, without its scheme.
std::string EndpointHost(std::string_view hostSetting);
// Reads "<program folder>/endpoints.ini" (section "ENDPOINTS": config_base, gateway_host,
// proxy_host, item_host, mall_host, timeout) over the defaults, the config base defaulting to
// that folder. A missing file or key keeps the default; so does a bad value.
Endpoints LoadEndpointSettings(const std::string& programFolder);
// The same, telling of a bad value: false with a message naming the file and key (the other
// values are still read).
bool LoadEndpointSettings(const std::string& programFolder, Endpoints& endpoints,
                          std::string& error);
// The checks of single values: host[:port] only (nothing that would make an address mean
// another host or path, nor an option's name); an http(s):// address, file: address or
// folder; a whole number of seconds from 1 to a day.
bool ValidHostOption(std::string_view host);
bool ValidConfigBaseOption(std::string_view base);
bool ParseTimeoutOption(std::string_view text, int& seconds);

// What a command line says about the endpoints; an option not given stays empty.
struct EndpointOverrides {
    std::optional<std::string> home;  // moves the program folder
    std::optional<std::string> configBase;
    std::optional<std::string> gatewayHost;
    std::optional<std::string> proxyHost;
    std::optional<std::string> itemHost;
    std::optional<std::string> mallHost;
    std::optional<std::string> timeout;  // whole seconds, as typed
    std::optional<std::string> caFile;   // PEM certificates trusted besides the system's
};
// The endpoints a program runs with: a given home moves the program folder first
// (SetProgramFolder); then endpoints.ini of the program folder is read over the defaults, and
// the other overrides apply over that. False with a message naming the option (--timeout,
// --gateway-host, ...) or the settings file on a bad value.
bool ResolveEndpoints(const EndpointOverrides& overrides, Endpoints& endpoints, std::string& error);
// Installs the endpoints for the process (the web clients' default time-outs included).
void SetCurrentEndpoints(const Endpoints& endpoints);
const Endpoints& CurrentEndpoints();

}  // namespace tessaloom
