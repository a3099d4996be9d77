/*
 * Starts sandbox servers for tests and points endpoints at them. StartSandbox always asks for port
 * 0, SharedSandbox starts one server per test binary on first use, and SandboxEndpoints routes
 * every host in the default endpoints to a given server.
 */
#include "common/sandbox_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tessaloom::testsupport {

sandbox::SandboxOptions SandboxDefaults() {
    sandbox::SandboxOptions options;
    options.port = 0;
    options.seed = 1;
    options.itemCount = 400;
    return options;
}

std::unique_ptr<sandbox::SandboxServer> StartSandbox(sandbox::SandboxOptions options) {
    // Forced to 0 whatever the caller passed, so a copied options object cannot carry a fixed port
    // into a test.
    options.port = 0;
    auto server = std::make_unique<sandbox::SandboxServer>(std::move(options));
    if (!server->Start()) return nullptr;
    return server;
}

sandbox::SandboxServer& SharedSandbox() {
    // Destroyed (and so stopped) when the binary ends, after every test.
    static const std::unique_ptr<sandbox::SandboxServer> shared = [] {
        auto server = StartSandbox();
        if (!server) {
            std::fputs("the shared sandbox did not start on 127.0.0.1\n", stderr);
            // Aborting here means a caller never gets a null server.
            std::abort();
        }
        return server;
    }();
    return *shared;
}

Endpoints SandboxEndpoints(const sandbox::SandboxServer& server, int timeoutSeconds) {
    Endpoints endpoints = DefaultEndpoints();
    endpoints.configBase = server.BaseAddress();
    endpoints.gatewayHost = server.HostPort();
    endpoints.proxyHost = server.HostPort();
    endpoints.itemHost = server.HostPort();
    // The mall host keeps the name detail.localhost but takes the sandbox's port.
    endpoints.mallHost = "detail.localhost:" + std::to_string(server.Port());
    endpoints.timeoutSeconds = timeoutSeconds;
    return endpoints;
}

}  // namespace tessaloom::testsupport
