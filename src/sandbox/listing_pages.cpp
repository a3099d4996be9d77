// The listing pages are not served yet: no routes.
#include "listing_pages.h"

namespace tessaloom::sandbox {

void RegisterListingPages(httplib::Server& /*server*/, const Catalog& /*catalog*/,
                          const SandboxOptions& /*options*/) {}

}  // namespace tessaloom::sandbox
