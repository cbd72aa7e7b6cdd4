#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "application/remote_service.hpp"
#include "commands/application.hpp"
#include "core/json.hpp"
#include "support/fake_http_server.hpp"
#include "support/fixtures.hpp"
#include "support/git_stub.hpp"

namespace wrenlock {
namespace {

using namespace wrenlock::fixtures;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class RecordingSink : public EventSink {
  public:
    void emit(std::string_view name, const Json& payload) override {
        std::lock_guard guard(lock_);
        if (name == "remote-progress") events_.push_back(payload);
    }
    std::vector<Json> events() const {
        std::lock_guard guard(lock_);
        return events_;
    }

  private:
    mutable std::mutex lock_;
    std::vector<Json> events_;
};

// An answer that arrives later, on a worker of the table.
class PendingCall {
  public:
    PendingCall(CommandTable& table, const std::string& name, const Json& args) {
        table.dispatch(name, args, [this](CallAnswer answer) {
            std::lock_guard guard(lock_);
            answer_ = std::move(answer);
            at_ = Clock::now();
            done_.notify_all();
        });
    }
    CallAnswer wait(Clock::time_point* at = nullptr) {
        std::unique_lock guard(lock_);
        done_.wait_for(guard, 30s, [&] { return answer_.has_value(); });
        if (at) *at = at_;
        return answer_.value_or(CallAnswer{CallAnswer::Kind::Rejected, "no answer"});
    }

  private:
    std::mutex lock_;
    std::condition_variable done_;
    std::optional<CallAnswer> answer_;
    Clock::time_point at_;
};

// The processes whose process group is `group`, still running (a zombie left for the system's
// reaper counts as gone).
std::vector<int> running_in_group(int group) {
    std::vector<int> pids;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(in)), {});
        const auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0, pgrp = 0;
        if (std::sscanf(text.c_str() + close + 2, "%c %d %d", &state, &ppid, &pgrp) != 3) continue;
        if (pgrp == group && state != 'Z') pids.push_back(std::stoi(name));
    }
    return pids;
}

// The table of the desktop program, with git going through a recording stub.
class RemoteOperations : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_path_ = std::getenv("PATH");
        for (const auto& [name, value] : stub_.env()) ::setenv(name.c_str(), value.c_str(), 1);
        Environment env;
        env.vars["CONFIG_DIR"] = config_.path().string();
        app_ = Application::create(std::move(env), sink_);
    }
    void TearDown() override {
        app_.reset();
        ::setenv("PATH", saved_path_.c_str(), 1);
    }
    CommandTable& table() { return app_->table(); }
    RemoteService& service() { return *table().services().get<RemoteService>(); }

    // Waits for the stub's record of a run holding `word`; its pid, or 0.
    int wait_for_run(const std::string& word) {
        const auto deadline = Clock::now() + 10s;
        while (Clock::now() < deadline) {
            auto runs = stub_.runs_with(word);
            if (!runs.empty()) return runs.front().pid;
            std::this_thread::sleep_for(5ms);
        }
        return 0;
    }

    GitStub stub_;
    std::string saved_path_;
    TempDir config_;
    std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
    std::unique_ptr<Application> app_;
};

TEST_F(RemoteOperations, CancelStopsAStalledFetchAndEverythingGitStarted) {
    FakeHttpServer server;
    ScriptedResponse stall;
    stall.stall = true;
    server.on("GET", "/team/repo.git/info/refs?service=git-upload-pack", stall);
    TestRepo local;
    local.git({"remote", "add", "origin", server.url("/team/repo.git")});

    EXPECT_EQ(table().call("cancel_remote", {{"operationId", "never-started"}}).value, nullptr);

    PendingCall fetch(table(), "fetch_remotes", {{"path", local.str()}, {"operationId", "f1"}});
    const int git_pid = wait_for_run("fetch");
    ASSERT_NE(git_pid, 0);
    ASSERT_TRUE(server.wait_for_requests(1, 10s));
    // git and its HTTP helper, both in git's own group.
    EXPECT_GE(running_in_group(git_pid).size(), 2u);
    EXPECT_TRUE(service().is_registered("f1"));

    const auto cancelled_at = Clock::now();
    const auto cancel = table().call("cancel_remote", {{"operationId", "f1"}});
    EXPECT_EQ(cancel.kind, CallAnswer::Kind::Resolved);
    EXPECT_EQ(cancel.value, nullptr);
    Clock::time_point answered_at;
    const auto answer = fetch.wait(&answered_at);
    EXPECT_EQ(answer.kind, CallAnswer::Kind::Failed);
    EXPECT_EQ(answer.value, Json({{"code", "cancelled"}, {"message", "l'échange a été arrêté"}}));
    // The runner looks at the flag every 20 ms; the rest of the margin is for a loaded machine.
    EXPECT_LT(answered_at - cancelled_at, 250ms);

    // git has been reaped, and nothing it started goes on.
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(git_pid)));
    const auto deadline = Clock::now() + 2s;
    while (!running_in_group(git_pid).empty() && Clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(running_in_group(git_pid).empty());
    EXPECT_FALSE(service().is_registered("f1"));
    EXPECT_EQ(table().call("cancel_remote", {{"operationId", "f1"}}).value, nullptr);
}

TEST_F(RemoteOperations, CancelledCloneLeavesNoFolder) {
    FakeHttpServer server;
    ScriptedResponse stall;
    stall.stall = true;
    server.on("GET", "/repo.git/info/refs?service=git-upload-pack", stall);
    TempDir parent;
    fs::create_directories(parent / "dest");
    PendingCall clone(
        table(), "clone_repository",
        {{"request",
          {{"url", server.url("/repo.git")}, {"parent", parent.path().string()}, {"name", "dest"}}},
         {"operationId", "c1"}});
    ASSERT_TRUE(server.wait_for_requests(1, 10s));
    table().call("cancel_remote", {{"operationId", "c1"}});
    EXPECT_EQ(clone.wait().value["code"], "cancelled");
    EXPECT_FALSE(fs::exists(parent / "dest"));
    EXPECT_FALSE(service().is_registered("c1"));
}

// A bare repository of `commits` commits, each adding a file: enough objects for git to print
// many percentages.
std::unique_ptr<TestRepo> make_many_objects_repo(int commits) {
    auto repo = std::make_unique<TestRepo>(true, true);
    std::string stream;
    for (int i = 1; i <= commits; ++i) {
        const auto content = "file " + std::to_string(i) + "\n";
        stream += "commit refs/heads/main\ncommitter T <t@e> " + std::to_string(1700000000 + i) +
                  " +0000\ndata 2\nc\n";
        stream += "M 644 inline f" + std::to_string(i) + ".txt\ndata " +
                  std::to_string(content.size()) + "\n" + content + "\n";
    }
    run_command({"git", "-C", repo->str(), "fast-import", "--quiet"}, std::nullopt, {}, stream);
    return repo;
}

TEST_F(RemoteOperations, ProgressEventsPerOperationOnlyOnChange) {
    auto first = make_many_objects_repo(400);
    auto second = make_many_objects_repo(700);
    TempDir parent;
    auto request = [&](const TestRepo& origin, const char* name) {
        return Json{{"request",
                     {{"url", "file://" + origin.str()},
                      {"parent", parent.path().string()},
                      {"name", name}}},
                    {"operationId", name}};
    };
    PendingCall a(table(), "clone_repository", request(*first, "op-a"));
    PendingCall b(table(), "clone_repository", request(*second, "op-b"));
    EXPECT_EQ(a.wait().kind, CallAnswer::Kind::Resolved);
    EXPECT_EQ(b.wait().kind, CallAnswer::Kind::Resolved);

    std::map<std::string, std::vector<Json>> by_operation;
    for (const auto& event : sink_->events()) {
        std::vector<std::string> keys;
        for (const auto& [key, value] : event.items()) keys.push_back(key);
        EXPECT_EQ(keys, (std::vector<std::string>{"operationId", "stage", "percent"}));
        by_operation[event["operationId"].get<std::string>()].push_back(event);
    }
    ASSERT_EQ(by_operation.size(), 2u);
    // The total of objects differs, so the count lines of each clone name their own figures;
    // what must hold per operation: one event per change, percentages rising within a stage.
    for (const auto& [id, events] : by_operation) {
        std::set<std::string> stages;
        for (std::size_t i = 0; i < events.size(); ++i) {
            stages.insert(events[i]["stage"].get<std::string>());
            if (i == 0) continue;
            const auto& prev = events[i - 1];
            EXPECT_NE(prev, events[i]) << id;
            if (prev["stage"] == events[i]["stage"]) {
                EXPECT_LT(prev["percent"].get<int>(), events[i]["percent"].get<int>()) << id;
            }
        }
        EXPECT_TRUE(stages.contains("receiving")) << id;
        EXPECT_TRUE(stages.contains("resolving") || stages.contains("counting")) << id;
        EXPECT_EQ(events.back()["percent"], 100) << id;
    }
}

TEST(RemoteProgressEmitter, RepeatsAreDropped) {
    RecordingSink sink;
    RemoteProgressEmitter emitter(sink, "op");
    emitter.emit(ProgressStage::Counting, 0);
    emitter.emit(ProgressStage::Counting, 0);
    emitter.emit(ProgressStage::Counting, 50);
    emitter.emit(ProgressStage::Compressing, 50);
    emitter.emit(ProgressStage::Compressing, 50);
    EXPECT_EQ(dump_json(Json(sink.events())),
              R"([{"operationId":"op","stage":"counting","percent":0},)"
              R"({"operationId":"op","stage":"counting","percent":50},)"
              R"({"operationId":"op","stage":"compressing","percent":50}])");
}

TEST(RemoteRegistry, ALaterOperationUnderTheSameIdStaysCancellable) {
    RemoteService service;
    auto first = std::make_unique<OperationRegistration>(service, "same");
    OperationRegistration second(service, "same");
    first.reset();  // the earlier one ends first
    EXPECT_TRUE(service.is_registered("same"));
    service.cancel("same");
    EXPECT_TRUE(second.flag().load());
}

TEST(RemoteProgressThroughTheHarness, EventLinesNameTheOperation) {
    auto origin = make_many_objects_repo(200);
    TempDir parent, config;
    const Json args{
        {"request",
         {{"url", "file://" + origin->str()}, {"parent", parent.path().string()}, {"name", "x"}}},
        {"operationId", "harness-op"}};
    auto r = invoke("clone_repository", dump_json(args), {"--events"},
                    {{"CONFIG_DIR", config.path().string()}});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(
        r.err.find(
            R"({"event":"remote-progress","payload":{"operationId":"harness-op","stage":"receiving","percent":100}})"),
        std::string::npos)
        << r.err;
}

}  // namespace
}  // namespace wrenlock
