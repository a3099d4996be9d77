// The request header lines of one exchange, shared by WebClient and the download pool.
#pragma once

#include <string>
#include <vector>

#include "web/request_text.h"
#include "web/web_client.h"

namespace tessaloom {

// The request header lines in the order they go out, and the header text they make up,
// which the "already present" tests search.
struct HeaderSet {
    std::string text;
    std::vector<std::string> lines;
    void Add(std::string line) {
        text += line;
        text += "\r\n";
        lines.push_back(std::move(line));
    }
};

// The shared store takes part in every exchange (the host's cookies go out, what the answers
// set is kept), unless the caller names its own cookies without asking to store.
bool UsesCookieStore(const WebRequest& request);

// The caller's lines, then the browser-like defaults it does not set itself (Accept, Referer,
// Accept-Language), the Cookie line, and for a POST with a body its content type.
HeaderSet AssembleHeaders(const WebRequest& request, const AddressParts& parts, bool postBody);

}  // namespace tessaloom
