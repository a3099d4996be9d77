// The one place that names the hosts the program talks to.
#pragma once

#include <string>
#include <vector>

namespace tessaloom {

struct Endpoints {
    std::string configBase;   // "http://host[:port][/path]", a folder, or a file: address
    std::string gatewayHost;  // host[:port] of the open-platform gateway
    std::string proxyHost;    // host[:port] of the item-info proxy
    std::string itemHost;     // the marketplace's item-page host
    std::string mallHost;     // the mall's item-detail host
    int timeoutSeconds = 0;   // 0: the built-in defaults (90 s web, 15 s per phase scripted)
};

Endpoints DefaultEndpoints();
// Reads "<program folder>/endpoints.ini" (section "ENDPOINTS": config_base, gateway_host,
// proxy_host, item_host, mall_host, timeout) over the defaults, the config base defaulting to
// that folder. A missing file or key keeps the default; so does a bad value.
Endpoints LoadEndpointSettings(const std::string& programFolder);
// The same, telling of a bad value: false with a message naming the file and key (the other
// values are still read).
bool LoadEndpointSettings(const std::string& programFolder, Endpoints& endpoints,
                          std::string& error);
// Takes --config-base, --gateway-host, --proxy-host, --item-host, --mall-host and --timeout
// (as "--name value" or "--name=value") out of args; returns false with a message on a bad
// value. Other arguments stay in args; a "--" ends the options. --home DIR is taken first,
// wherever it stands: it moves the program folder (SetProgramFolder) and reloads `endpoints`
// from the endpoints.ini there before the other options apply.
bool ApplyEndpointOptions(std::vector<std::string>& args, Endpoints& endpoints, std::string& error);
// Installs the endpoints for the process (the web clients' default time-outs included).
void SetCurrentEndpoints(const Endpoints& endpoints);
const Endpoints& CurrentEndpoints();

}  // namespace tessaloom
