/*
 * Drives sign-ins through a harness kept running in batch mode, one line at a time, because the
 * link that completes a sign-in must carry a state found in an earlier answer. Batch owns the
 * child and the two pipes to it: send() writes a line and next() waits for one, so a test reads
 * its lines in the order the harness prints them. A local HTTP server answers for both the relay
 * and the Atlassian gateway. The second test runs without a build file and checks that a deep link
 * then has no effect.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "support/fake_http_server.hpp"
#include "support/fixtures.hpp"
#include "support/sign_in_browser.hpp"

extern char** environ;

namespace wrenlock {
namespace {

using namespace std::chrono_literals;
using fixtures::FakeHttpServer;
using fixtures::ScriptedResponse;
using fixtures::TempDir;

// The harness in batch mode, fed one line at a time: a sign-in's state is known only once its
// start has answered.
class Batch {
  public:
    // Starts the child with one pipe as its standard input and another as its standard output.
    // Standard error is inherited, so its messages show up in the test's own log.
    Batch(const std::vector<std::string>& args, const std::vector<std::string>& env) {
        int in[2], out[2];
        EXPECT_EQ(::pipe(in), 0);
        EXPECT_EQ(::pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // The child must not keep the parent's ends: holding the write end of its own standard
        // input, it would not see the end of input when the parent closes its side.
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> argv_text{fixtures::invoke_path()};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // argv and envp hold pointers into argv_text and env_text, so both lists of strings must
        // be complete before the pointers are taken; growing one later could move the text.
        for (auto& a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The given variables come before the inherited ones, so a lookup that takes the first
        // match, as getenv commonly does, finds the test's CONFIG_DIR even if one is already set.
        std::vector<std::string> env_text(env);
        for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
        EXPECT_EQ(::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        // The child's ends are closed in the parent by now, so once the child has exited a read
        // here reports the end of the output and does not block.
        to_ = in[1];
        from_ = out[0];
    }
    ~Batch() {
        if (to_ >= 0) ::close(to_);
        ::close(from_);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    void send(const Json& line) {
        const auto text = dump_json(line) + "\n";
        EXPECT_EQ(::write(to_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // The next output line, or null when none comes within the limit.
    Json next(std::chrono::milliseconds limit = 5000ms) {
        // The deadline is fixed once, so output that arrives in small pieces does not extend the
        // limit.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            // The buffer is searched before polling because one read may bring several lines; the
            // rest stays here for the next call, when the pipe itself may have nothing more to
            // offer.
            if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
                auto line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                // A line that is not JSON comes back as a string, so it cannot be taken for the
                // null that means no line arrived.
                return parse_json_strict(line).value_or(Json("unreadable: " + line));
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd entry{from_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0)
                return Json();
            char chunk[4096];
            const auto n = ::read(from_, chunk, sizeof chunk);
            // The end of the output gives the same null as the time limit; callers cannot tell the
            // two apart.
            if (n <= 0) return Json();
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

  private:
    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
    std::string buffer_;
};

// With an id the batch reads on while the call runs, and the answer repeats the id. Without one
// the answer comes before the next line is handled.
Json call(const std::string& command, const Json& args = Json::object(), const char* id = nullptr) {
    Json line = {{"command", command}, {"args", args}};
    if (id != nullptr) line["id"] = id;
    return line;
}

Json emit_link(const std::string& url) {
    return {{"emit", "deep-link://new-url"}, {"payload", Json::array({url})}};
}

TEST(InvokeSignIn, ARelayReturnReachesTheWaitingCompletionAndShowsTheWindow) {
    FakeHttpServer server;
    server.on("POST", "/relay/v1/oauth/jira/token",
              ScriptedResponse::json(200, {{"access_token", "a"}, {"refresh_token", "r"}}));
    // An empty list means the account reaches no site, so the sign-in ends in "noJiraSite" after
    // both requests have been made.
    server.on("GET", "/gw/oauth/token/accessible-resources",
              ScriptedResponse::json(200, Json::array()));
    TempDir dir;
    fixtures::write_file(dir / "build.json", dump_json(Json{
                                                 {"jiraClientId", "jira-id"},
                                                 {"relayUrl", server.base() + "/relay"},
                                                 {"atlassianGatewayUrl", server.base() + "/gw"},
                                             }));
    Batch batch({"--events", "--forge-build", (dir / "build.json").string(), "--batch"},
                {"CONFIG_DIR=" + dir.path().string()});
    batch.send(call("begin_atlassian_authorization", {{"product", "jira"}}));
    const Json url = batch.next()["ok"];
    ASSERT_TRUE(url.is_string()) << dump_json(url);
    // The state comes from the authorization address just answered, and the link sent below must
    // repeat it to be matched with this sign-in.
    const auto state = fixtures::query_value(url.get<std::string>(), "state").value_or("");
    ASSERT_EQ(state.size(), 48u);
    // The id is needed here: this call waits for a link that only a later input line brings, so
    // the batch has to go on reading.
    batch.send(call("complete_jira_authorization", Json::object(), "jira"));
    // A return of another sign-in neither wakes it nor shows the window.
    batch.send(emit_link("wrenlock://oauth/callback?code=c&state=other"));
    EXPECT_EQ(batch.next()["emitted"], "deep-link://new-url");
    batch.send(emit_link("wrenlock://oauth/callback?code=the-code&state=" + state));
    // The matching link shows the window first and is acknowledged after that; the link with the
    // other state gave the acknowledgement alone.
    EXPECT_EQ(dump_json(batch.next()), R"({"event":"window-hidden","payload":false})");
    EXPECT_EQ(batch.next()["emitted"], "deep-link://new-url");
    // The code went through the relay; the account reaches no Jira site.
    const Json ended = batch.next();
    EXPECT_EQ(ended["id"], "jira");
    EXPECT_EQ(ended["error"]["code"], "noJiraSite") << dump_json(ended);
    // The first request exchanges the code at the relay, and the second uses the access token "a"
    // from that reply. The body holds no client secret or state.
    EXPECT_EQ(server.requests().at(0).body,
              R"({"grant_type":"authorization_code","code":"the-code"})");
    EXPECT_EQ(server.requests().at(1).header("Authorization"), "Bearer a");
}

TEST(InvokeSignIn, InLoopbackModeDeepLinksChangeNothing) {
    TempDir dir;
    Batch batch({"--events", "--batch"}, {"CONFIG_DIR=" + dir.path().string()});
    batch.send(emit_link("wrenlock://oauth/callback?code=c&state=s"));
    EXPECT_EQ(batch.next()["emitted"], "deep-link://new-url");
    batch.send(call("cancel_atlassian_authorization"));
    const Json cancelled = batch.next();
    EXPECT_TRUE(cancelled.contains("ok") && cancelled["ok"].is_null()) << dump_json(cancelled);
    // Null here means that 300 ms passed in silence; an event caused by the link would have
    // arrived as a line.
    EXPECT_EQ(batch.next(300ms), Json()) << "no other line";
}

}  // namespace
}  // namespace wrenlock
