// The scripted request: own header set (Content-Type on every method), 15-second time-out for
// each phase, a proxy with its credentials, and received cookies appended to the caller's.
// It is made as every request is (request.h), with a cookie jar of its own: the shared store
// takes no part.
#pragma once

#include <cstddef>
#include <string>

#include "web/web_result.h"

namespace tessaloom {

struct HttpObjectParams {
    std::string url;
    std::string method;  // empty: GET
    std::string postData;
    std::string cookies;
    std::string* receivedCookies = nullptr;  // in and out: pairs appended with "; "
    std::string proxy;
    int timeoutSeconds = 0;  // per phase; 0: the default (15 s unless set)
    std::string proxyUser;
    std::string proxyPassword;
    std::string referer;  // empty: url
    // The longest body taken; a longer answer is aborted as it arrives and the request gives
    // nothing. 0: the web client's default cap.
    std::size_t maxBodyBytes = 0;
    // When given: how the exchange went (status, fault, libcurl's error text; no body).
    WebResult* outcome = nullptr;
};

std::string HttpObjectRequest(const HttpObjectParams& params);
void SetHttpObjectDefaultTimeoutSeconds(int seconds);

}  // namespace tessaloom
