// Shared pieces of the listing tests: a loopback page server, and a fixed clock with the
// endpoints set for the test.
#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/clock.h"
#include "app/endpoints.h"
#include "app/time_text.h"
#include "listing/listing_run.h"

namespace tessaloom::testing_support {

// A page server on 127.0.0.1 at a port chosen at run time; every GET goes to the handler,
// which sees the request and fills the response body.
class PageServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
    explicit PageServer(Handler handler) : handler_(std::move(handler)) {
        server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            {
                std::lock_guard lock(mutex_);
                targets_.push_back(request.target);
            }
            handler_(request, response);
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        for (int i = 0; i < 2000 && !server_.is_running(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~PageServer() {
        server_.stop();
        thread_.join();
    }
    std::string HostPort() const { return "127.0.0.1:" + std::to_string(port_); }
    int Port() const { return port_; }
    std::vector<std::string> Targets() const {
        std::lock_guard lock(mutex_);
        return targets_;
    }

private:
    Handler handler_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> targets_;
};

// Fixes the clock (so log lines can be compared byte for byte) and the endpoints.
class ListingEnvironment {
public:
    ListingEnvironment() : clock_(LocalTime{2014, 3, 10, 7, 13, 43, 0}) {
        SetClockForTesting(&clock_);
        Endpoints endpoints = DefaultEndpoints();
        endpoints.itemHost = "item.test";
        endpoints.mallHost = "detail.test";
        endpoints.timeoutSeconds = 5;
        SetCurrentEndpoints(endpoints);
        // Pages that fail for a passing reason are tried again at once.
        ListingCollector::SetDefaultPacing(
            ListingPacing{{std::chrono::milliseconds(1), std::chrono::milliseconds(2)}});
    }
    ~ListingEnvironment() {
        ListingCollector::SetDefaultPacing(ListingPacing{});
        SetClockForTesting(nullptr);
    }
    // The date-time text every line starts with.
    static std::string Stamp() { return DateTimeText(); }

private:
    FixedClock clock_;
};

}  // namespace tessaloom::testing_support
