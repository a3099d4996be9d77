// The sandbox service for tests: one shared by every test of a binary, started at its first
// use and stopped when the binary ends, or one of a test's own where it needs other options
// (latency, faults, credentials). Both listen on a port chosen at run time.
#pragma once

#include <memory>

#include "app/endpoints.h"
#include "sandbox_server.h"

namespace tessaloom::testsupport {

// The options of the shared sandbox: a free port, seed 1, 400 items, no faults.
sandbox::SandboxOptions SandboxDefaults();

// A sandbox with these options on a free port (the options' port is not used), started;
// nullptr when it could not start.
std::unique_ptr<sandbox::SandboxServer> StartSandbox(
    sandbox::SandboxOptions options = SandboxDefaults());

// The binary's shared sandbox (SandboxDefaults()). A sandbox that cannot start ends the
// binary with a message: no test can run without it.
sandbox::SandboxServer& SharedSandbox();

// Every endpoint at the sandbox: the configuration document, the gateway, the item-info
// proxy, the item pages and the mall pages (on "detail.localhost:<port>"), with this web
// time-out. Any other endpoint a test needs it sets on the result.
Endpoints SandboxEndpoints(const sandbox::SandboxServer& server, int timeoutSeconds = 5);

}  // namespace tessaloom::testsupport
