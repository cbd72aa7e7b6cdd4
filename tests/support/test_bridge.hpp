#pragma once

// Starts build/wrenlock-test-bridge as a child with its own configuration folder and talks to it
// over HTTP, as the browser test runner does.

#include <httplib.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "support/fixtures.hpp"

namespace wrenlock::fixtures {

struct BridgeReply {
    int status = 0;
    std::string body;
    httplib::Headers headers;
    std::string header(const std::string& name) const;
    Json json() const;  // null when the body is not JSON
};

class TestBridge {
  public:
    // `switches`: the bridge's own (--error-reports, --updates VERSION).
    explicit TestBridge(const EnvPairs& env = {}, const std::vector<std::string>& switches = {});
    ~TestBridge();  // closes the bridge's standard input and reaps it

    const std::string& url() const { return url_; }
    const std::string& token() const { return token_; }
    int port() const { return port_; }
    const std::filesystem::path& config_dir() const { return config_.path(); }

    BridgeReply get(const std::string& path, bool with_token = true) const;
    BridgeReply post(const std::string& path, const std::string& body,
                     bool with_token = true) const;
    // POST /invoke: the envelope {"ok": …} or {"err": …}.
    Json invoke(const std::string& cmd, const Json& args = Json::object(),
                const std::string& window = "main") const;

    // Reads /events until `count` events arrived or the wait ends; returns them in order.
    class EventReader {
      public:
        EventReader(const TestBridge& bridge);
        ~EventReader();
        std::vector<Json> take(std::size_t count, std::chrono::milliseconds wait);

      private:
        struct State;
        std::shared_ptr<State> state_;
    };

  private:
    TempDir config_;
    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    int port_ = 0;
    std::string url_;
    std::string token_;
};

std::string bridge_path();

}  // namespace wrenlock::fixtures
