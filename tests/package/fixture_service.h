// A small item-info and picture service on 127.0.0.1 for the engine's tests: items served
// from a map (GBK XML), error answers for chosen keys, pictures by path, an optional delay,
// and pictures that fail with a status or never answer.
#pragma once

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/credentials.h"
#include "common/short_pacing.h"
#include "package/run_interfaces.h"
#include "web/web_client.h"

namespace tessaloom::testsupport {

class FixtureService {
public:
    FixtureService() {
        // Pictures that never answer hold a serving thread each.
        server_.new_task_queue = [] { return new httplib::ThreadPool(32); };
        server_.Get("/item", [this](const httplib::Request& request, httplib::Response& response) {
            Delay();
            const std::string id = request.get_param_value("id");
            const std::string key = request.get_param_value("key");
            std::string body;
            {
                std::lock_guard lock(mutex_);
                calls_.push_back(key + ":" + id);
                if (auto limit = limitedKeys_.find(key);
                    limit != limitedKeys_.end() && limit->second.calls > 0) {
                    --limit->second.calls;
                    body =
                        "<error_response><code>7</code><msg>App Call Limited</msg>"
                        "<sub_code>accesscontrol.limited-by-app-api-access-count</sub_code>"
                        "<sub_msg>This ban will last for " +
                        std::to_string(limit->second.seconds) +
                        " more seconds</sub_msg></error_response>";
                } else if (failingKeys_.count(key)) {
                    body =
                        "<error_response><code>11</code><msg>Insufficient isv permissions</msg>"
                        "</error_response>";
                } else if (auto it = items_.find(id); it != items_.end()) {
                    body = it->second;
                }
            }
            response.set_content(body, "text/xml");
        });
        server_.Get(R"(/pic/(.*))",
                    [this](const httplib::Request& request, httplib::Response& response) {
                        Delay();
                        std::unique_lock lock(mutex_);
                        pictureRequests_.push_back(request.target);
                        if (auto delay = delays_.find(request.path); delay != delays_.end()) {
                            // The answer waits (a service that ends answers at once).
                            released_.wait_for(lock, delay->second, [this] { return ending_; });
                        }
                        if (auto it = failing_.find(request.path); it != failing_.end()) {
                            response.status = it->second;
                            response.set_content("<html>busy</html>", "text/html");
                            return;
                        }
                        if (auto it = pictures_.find(request.path); it != pictures_.end()) {
                            response.set_content(it->second, "image/jpeg");
                        } else {
                            response.status = 404;
                        }
                    });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~FixtureService() {
        {
            std::lock_guard lock(mutex_);
            ending_ = true;
        }
        released_.notify_all();
        server_.stop();
        thread_.join();
    }

    std::string HostPort() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string Base() const { return "http://" + HostPort(); }

    void SetItem(const std::string& id, std::string xml) {
        std::lock_guard lock(mutex_);
        items_[id] = std::move(xml);
    }
    void SetPicture(const std::string& path, std::string bytes) {
        std::lock_guard lock(mutex_);
        pictures_[path] = std::move(bytes);
    }
    // The picture's path answers with this status (and a small page).
    void FailPicture(const std::string& path, int status) {
        std::lock_guard lock(mutex_);
        failing_[path] = status;
    }
    // The picture's path answers as it did before FailPicture.
    void MendPicture(const std::string& path) {
        std::lock_guard lock(mutex_);
        failing_.erase(path);
    }
    // The picture's path answers only after this long.
    void DelayPicture(const std::string& path, std::chrono::milliseconds delay) {
        std::lock_guard lock(mutex_);
        delays_[path] = delay;
    }
    // Every picture held back by DelayPicture answers now, and later ones at once.
    void ReleasePictures() {
        {
            std::lock_guard lock(mutex_);
            ending_ = true;
        }
        released_.notify_all();
    }
    // The picture's path never answers, as far as any time-out of a test goes.
    void HangPicture(const std::string& path) { DelayPicture(path, std::chrono::seconds(30)); }
    // Requests of the picture target (path and query) so far.
    int PictureRequestCount(const std::string& target) {
        std::lock_guard lock(mutex_);
        return static_cast<int>(
            std::count(pictureRequests_.begin(), pictureRequests_.end(), target));
    }
    void FailKey(const std::string& key) {
        std::lock_guard lock(mutex_);
        failingKeys_[key] = true;
    }
    // The key's next `calls` calls are refused with a ban of `seconds` (code 7).
    void LimitKey(const std::string& key, int calls, int seconds) {
        std::lock_guard lock(mutex_);
        limitedKeys_[key] = {calls, seconds};
    }
    void SetDelayMs(int ms) { delayMs_ = ms; }
    std::vector<std::string> Calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<std::string> PictureRequests() {
        std::lock_guard lock(mutex_);
        return pictureRequests_;
    }

    // The engine's services: the item request goes to /item with the key, pictures through
    // the web client as in production; every pause a thousand times shorter.
    RunServices Services() const {
        RunServices services = ProductionServices();
        const std::string base = Base();
        services.fetchItem = [base](const std::string& id, const Credential& credential,
                                    AnswerRoom& room) {
            WebRequest request;
            request.url = base + "/item?id=" + id + "&key=" + credential.key;
            request.timeoutSeconds = 5;
            request.room = &room;
            return WebClient::Exchange(request);
        };
        services.pacing = ShortPacing();
        return services;
    }

    static RetryPacing ShortPacing() { return testsupport::ShortRetryPacing(); }

private:
    void Delay() {
        if (const int ms = delayMs_.load(); ms > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        }
    }
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<int> delayMs_{0};
    std::mutex mutex_;
    std::map<std::string, std::string> items_;
    std::map<std::string, std::string> pictures_;
    std::map<std::string, int> failing_;
    std::map<std::string, std::chrono::milliseconds> delays_;
    std::condition_variable released_;
    bool ending_ = false;
    std::map<std::string, bool> failingKeys_;
    struct Limit {
        int calls = 0;
        int seconds = 0;
    };
    std::map<std::string, Limit> limitedKeys_;
    std::vector<std::string> calls_;
    std::vector<std::string> pictureRequests_;
};

}  // namespace tessaloom::testsupport
