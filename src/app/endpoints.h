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
// Reads endpoints.ini beside options.ini (section "ENDPOINTS"), over the defaults.
Endpoints LoadEndpointSettings(const std::string& programFolder);
// Takes --config-base, --gateway-host, --proxy-host, --item-host, --mall-host and --timeout
// (as "--name value" or "--name=value") out of args; returns false with a message on a bad
// value. Other arguments stay in args.
bool ApplyEndpointOptions(std::vector<std::string>& args, Endpoints& endpoints,
                          std::string& error);
// Installs the endpoints for the process (the web clients' default time-outs included).
void SetCurrentEndpoints(const Endpoints& endpoints);
const Endpoints& CurrentEndpoints();

}  // namespace tessaloom
