// The marketplace's shop and category listing pages, served by the sandbox over its catalogue.
#pragma once

#include <httplib.h>

#include "catalog.h"
#include "sandbox_server.h"

namespace tessaloom::sandbox {

// Registers the listing pages' routes on the sandbox's server. Called once from the server
// setup, after the catalogue is generated and before the server listens; `catalog` and
// `options` outlive the server.
void RegisterListingPages(httplib::Server& server, const Catalog& catalog,
                          const SandboxOptions& options);

}  // namespace tessaloom::sandbox
