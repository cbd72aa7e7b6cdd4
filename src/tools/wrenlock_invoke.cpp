// Runs commands through the same command table and services as the desktop program.
//   wrenlock-invoke [--events] [--stay MS] [--updater] COMMAND [JSON]
// --updater: as if the build had an updater (`updates_supported` then follows APPIMAGE).
//   wrenlock-invoke [--events] --batch            (calls as JSON lines on stdin)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "commands/application.hpp"
#include "core/json.hpp"
#include "core/subprocess.hpp"
#include "infrastructure/git_cli.hpp"
#include "shell/main_loop.hpp"
#include "shell/updater.hpp"

using namespace wrenlock;

namespace {

class LineSink : public EventSink {
  public:
    LineSink(FILE* out, bool enabled) : out_(out), enabled_(enabled) {}
    void emit(std::string_view name, const Json& payload) override {
        if (!enabled_) return;
        Json line = Json::object();
        line["event"] = std::string(name);
        line["payload"] = payload;
        write_line(dump_json(line));
    }
    void write_line(const std::string& text) {
        std::lock_guard lock(mutex_);
        std::fwrite(text.data(), 1, text.size(), out_);
        std::fputc('\n', out_);
        std::fflush(out_);
    }

  private:
    std::mutex mutex_;
    FILE* out_;
    bool enabled_;
};

int usage() {
    std::fputs(
        "usage: wrenlock-invoke [--events] [--stay MS] [--updater] COMMAND [JSON]\n"
        "       wrenlock-invoke [--events] --batch < calls.jsonl\n",
        stderr);
    return 2;
}

[[noreturn]] void finish(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

int run_batch(Application& app, LineSink& out) {
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        const auto start = std::chrono::steady_clock::now();
        Json reply = Json::object();
        auto parsed = parse_json_strict(line);
        std::string name;
        if (!parsed || !parsed->is_object() || !(*parsed).contains("command") ||
            !(*parsed)["command"].is_string()) {
            reply["rejected"] = "a call is a JSON object {\"command\": NAME, \"args\": VALUE}";
        } else {
            name = (*parsed)["command"].get<std::string>();
            Json args = parsed->contains("args") ? (*parsed)["args"] : Json::object();
            auto answer = app.table().call(name, args);
            switch (answer.kind) {
                case CallAnswer::Kind::Resolved:
                    reply["ok"] = std::move(answer.value);
                    break;
                case CallAnswer::Kind::Failed:
                    reply["error"] = std::move(answer.value);
                    break;
                case CallAnswer::Kind::Rejected:
                    reply["rejected"] = std::move(answer.value);
                    break;
            }
        }
        reply["ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
        out.write_line(dump_json(reply));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    ignore_sigpipe();
    bool events = false, batch = false, updater = false;
    long stay_ms = 0;
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--events") {
            events = true;
        } else if (a == "--batch") {
            batch = true;
        } else if (a == "--updater") {
            updater = true;
        } else if (a == "--stay" && i + 1 < argc) {
            stay_ms = std::strtol(argv[++i], nullptr, 10);
        } else if (a == "--help" || a == "-h") {
            return usage();
        } else {
            break;
        }
    }
    if (!batch && i >= argc) return usage();

    auto sink = std::make_shared<LineSink>(batch ? stdout : stderr, events);
    start_shell_main_loop_if_display();
    HostSettings host;
    host.updater_configured = updater || updater_build().has_value();
    auto app = Application::create(Environment::from_process(), sink, std::move(host));

    if (batch) finish(run_batch(*app, *sink));

    const std::string name = argv[i];
    Json payload = Json::object();
    if (i + 1 < argc) {
        auto parsed = parse_json_strict(argv[i + 1]);
        if (!parsed) {
            std::fprintf(stderr, "the arguments are not valid JSON: %s\n",
                         redact_url_credentials(parsed.error()).c_str());
            finish(2);
        }
        payload = std::move(*parsed);
    }
    auto answer = app->table().call(name, payload);
    int code = 0;
    switch (answer.kind) {
        case CallAnswer::Kind::Resolved:
            std::fputs((dump_json(answer.value) + "\n").c_str(), stdout);
            break;
        case CallAnswer::Kind::Failed:
            std::fputs((dump_json(answer.value) + "\n").c_str(), stdout);
            code = 1;
            break;
        case CallAnswer::Kind::Rejected:
            std::fputs((answer.value.get<std::string>() + "\n").c_str(), stderr);
            code = 2;
            break;
    }
    std::fflush(stdout);
    if (stay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(stay_ms));
    finish(code);
}
