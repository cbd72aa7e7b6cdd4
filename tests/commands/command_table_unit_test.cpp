/*
 * Exercises CommandTable with small fake commands: name lookup, argument decoding, the texts of
 * rejections, and the threads on which bodies and replies run. A command is built with command()
 * from its roles, argument keys, checks and body, and is then started through call(), which
 * returns the answer, or through dispatch() and dispatch_next(), which pass it to a reply
 * callback. Answers come in three kinds: Resolved with a value, Failed with an error object,
 * Rejected with a text. The threading tests use Gate to hold a body or to learn that a reply has
 * run, and call wait_idle() before they look at shared results.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "commands/command_table.hpp"
#include "commands/services.hpp"

namespace wrenlock {
namespace {

// Lets a table be built without anyone listening for events; whatever is emitted is dropped.
class NullSink : public EventSink {
  public:
    void emit(std::string_view, const Json&) override {}
};

// A one-shot gate the fake commands wait on.
class Gate {
  public:
    void open() {
        std::lock_guard lock(m_);
        open_ = true;
        // Notifying with the mutex still held means a waiter cannot return, and let the gate go
        // out of scope, until notify_all has finished with cv_.
        cv_.notify_all();
    }
    void wait() {
        std::unique_lock lock(m_);
        // The condition is checked before sleeping, so a gate opened before wait() lets the caller
        // straight through, and a spurious wake-up goes back to sleep. Nothing closes the gate
        // again.
        cv_.wait(lock, [&] { return open_; });
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

// The text must be valid JSON, since the parse result is dereferenced without a test.
Json payload(const char* text) {
    return *parse_json_strict(text);
}

// Returns the text of a rejected answer. An answer of another kind is reported as a failure but
// still examined, and a value that is not a string gives a placeholder, so the caller's comparison
// fails with a readable message instead of an exception.
std::string rejection(const CallAnswer& a) {
    EXPECT_EQ(a.kind, CallAnswer::Kind::Rejected);
    return a.value.is_string() ? a.value.get<std::string>() : std::string("<not a text>");
}

// Offers a table of three fake commands under real names, one for each outcome that the tests
// need: working_diff echoes its arguments, updates_supported answers on the caller's thread, and
// stage_files returns an error.
class CommandTableTest : public ::testing::Test {
  protected:
    // Members are initialised in the order they are declared, so services and body_thread exist
    // before table is built from the registry and from rows(). The services are added afterwards;
    // the table shares the registry, so its later calls find them.
    CommandTableTest()
        : services(std::make_shared<ServiceRegistry>()),
          table(services, std::make_shared<NullSink>(), rows()) {
        services->add(std::make_shared<WorkingTreeService>());
        services->add(std::make_shared<UpdatesSupport>(UpdatesSupport{true}));
    }

    std::vector<CommandRow> rows() {
        std::vector<CommandRow> out;
        // Echoes what it decoded.
        out.push_back(command("working_diff", RunsOn::Task,
                              {role<WorkingTreeService>("workingTree")},
                              args(key<std::string>("path"), key<std::string>("file"),
                                   optional_key<std::string>("oldFile"), key<bool>("untracked"),
                                   optional_key<std::uint32_t>("full")),
                              {},
                              [](const Call&, const std::string& path, const std::string& file,
                                 const std::optional<std::string>& old, bool untracked,
                                 const std::optional<std::uint32_t>& full) -> CommandOutcome {
                                  Json out = Json::object();
                                  out["path"] = path;
                                  out["file"] = file;
                                  // An absent optional is written out as null, so the tests can
                                  // tell from the echoed text what was decoded. For this command a
                                  // missing key and an explicit null look the same.
                                  out["oldFile"] = old ? Json(*old) : Json(nullptr);
                                  out["untracked"] = untracked;
                                  out["full"] = full ? Json(*full) : Json(nullptr);
                                  return out;
                              }));
        out.push_back(command("updates_supported", RunsOn::Main, {role<UpdatesSupport>("support")},
                              args(), {}, [this](const Call& call) -> CommandOutcome {
                                  // Recorded so that a test can compare the body's thread with its
                                  // own.
                                  body_thread = std::this_thread::get_id();
                                  return Json(call.service<UpdatesSupport>().supported);
                              }));
        out.push_back(command("stage_files", RunsOn::Task,
                              {role<WorkingTreeService>("workingTree")},
                              args(key<std::string>("path")), {},
                              [](const Call&, const std::string&) -> CommandOutcome {
                                  return std::unexpected(ErrorCode::StaleDiff);
                              }));
        return out;
    }

    std::thread::id body_thread;
    std::shared_ptr<ServiceRegistry> services;
    CommandTable table;
};

TEST_F(CommandTableTest, NamesMatchByteForByte) {
    for (const char* name : {"ping", "Git_Status", "git_status ", "working_dif", "working_diff_",
                             " working_diff", "WORKING_DIFF"}) {
        // An unknown name is reported by dispatch's return value alone and the callback is left
        // uncalled. call(), which has no such result, gives a rejection text instead.
        bool replied = false;
        EXPECT_FALSE(table.dispatch(name, Json::object(), [&](CallAnswer) { replied = true; }))
            << name;
        EXPECT_FALSE(replied);
        EXPECT_EQ(rejection(table.call(name, Json::object())),
                  std::string("Command ") + name + " not found");
    }
    // A name of the table that nobody bound yet is unknown too.
    EXPECT_EQ(rejection(table.call("git_status", Json::object())), "Command git_status not found");
}

TEST_F(CommandTableTest, DecodesArgumentsByKey) {
    // Keys are found by name whatever their order, the unknown key "extra" is ignored, and the
    // path keeps its surrounding blanks. The null for oldFile decodes to no value.
    const auto a = table.call(
        "working_diff",
        payload(
            R"({"untracked":false,"file":"f.txt","path":" /r ","extra":[1,2],"oldFile":null,"full":7})"));
    ASSERT_EQ(a.kind, CallAnswer::Kind::Resolved) << dump_json(a.value);
    EXPECT_EQ(dump_json(a.value),
              R"({"path":" /r ","file":"f.txt","oldFile":null,"untracked":false,"full":7})");
    const auto b = table.call(
        "working_diff", payload(R"({"path":"/r","file":"g","untracked":true,"oldFile":"o"})"));
    EXPECT_EQ(dump_json(b.value),
              R"({"path":"/r","file":"g","oldFile":"o","untracked":true,"full":null})");
}

// Holds the exact wording of each argument error. Arguments are decoded in declared order and the
// first failure is the one reported: with both path and file of the wrong type, the text speaks of
// path.
TEST_F(CommandTableTest, RejectionTexts) {
    struct Case {
        const char* args;
        const char* text;
    } cases[] = {
        {R"({})",
         "invalid args `path` for command `working_diff`: command working_diff missing required "
         "key path"},
        {R"({"path":"/r"})",
         "invalid args `file` for command `working_diff`: command working_diff missing required "
         "key file"},
        {R"({"path":5,"file":3})",
         "invalid args `path` for command `working_diff`: invalid type: integer `5`, expected a "
         "string"},
        {R"({"path":null,"file":"f","untracked":true})",
         "invalid args `path` for command `working_diff`: invalid type: null, expected a string"},
        {R"({"path":"/r","file":"f","untracked":"yes"})",
         "invalid args `untracked` for command `working_diff`: invalid type: string \"yes\", "
         "expected a boolean"},
        {R"({"path":"/r","file":"f","untracked":true,"oldFile":1})",
         "invalid args `oldFile` for command `working_diff`: invalid type: integer `1`, expected a "
         "string"},
        {R"({"path":"/r","file":"f","untracked":true,"full":1.0})",
         "invalid args `full` for command `working_diff`: invalid type: floating point `1.0`, "
         "expected u32"},
        {R"({"path":"/r","file":"f","untracked":true,"full":4294967296})",
         "invalid args `full` for command `working_diff`: invalid value: integer `4294967296`, "
         "expected u32"},
        {R"({"path":"/r","file":"f","untracked":true,"full":-1})",
         "invalid args `full` for command `working_diff`: invalid value: integer `-1`, expected "
         "u32"},
    };
    // The last three cases mark the limits of a u32 key: 1.0 is refused as a floating point number
    // despite its whole value, 4294967296 is one above the largest u32, and -1 is below zero. The
    // last two are called an invalid value, not an invalid type.
    for (const auto& c : cases)
        EXPECT_EQ(rejection(table.call("working_diff", payload(c.args))), c.text) << c.args;
}

TEST_F(CommandTableTest, BytesPayloadWhereAJsonArgumentIsExpected) {
    EXPECT_EQ(rejection(table.call("working_diff", Json::binary({1, 2, 3}))),
              "invalid args `path` for command `working_diff`: command working_diff expected a "
              "value for key path but "
              "the IPC call used a bytes payload");
    // A command that reads no argument does not care.
    EXPECT_EQ(table.call("updates_supported", Json::binary({1})).kind, CallAnswer::Kind::Resolved);
}

// An error returned by the body arrives as Failed, carrying an object with a code and a message.
// Callers can therefore tell it from a Rejected answer, whose value is plain text.
TEST_F(CommandTableTest, CommandErrorIsAnObjectNotARejection) {
    const auto a = table.call("stage_files", payload(R"({"path":"/r"})"));
    ASSERT_EQ(a.kind, CallAnswer::Kind::Failed);
    EXPECT_EQ(dump_json(a.value),
              R"({"code":"staleDiff","message":"le fichier a changé depuis son affichage"})");
}

TEST_F(CommandTableTest, MainCommandsAnswerBeforeDispatchReturns) {
    std::optional<CallAnswer> answer;
    ASSERT_TRUE(table.dispatch("updates_supported", Json::object(),
                               [&](CallAnswer a) { answer = std::move(a); }));
    // The local variable can be read here without any locking because the reply has already run,
    // on this same thread, by the time dispatch returns.
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, CallAnswer::Kind::Resolved);
    EXPECT_EQ(answer->value, Json(true));
    EXPECT_EQ(body_thread, std::this_thread::get_id());
}

TEST(CommandTable, TaskCommandsRunOnAWorkerAfterDispatchReturns) {
    auto services = std::make_shared<ServiceRegistry>();
    services->add(std::make_shared<WorkingTreeService>());
    // Keeps the body from finishing until the test opens it, so the count of zero replies checked
    // after dispatch does not depend on timing.
    Gate gate;
    std::atomic<std::thread::id> ran_on{};
    std::vector<CommandRow> rows;
    rows.push_back(command(
        "working_changes", RunsOn::Task, {role<WorkingTreeService>("workingTree")},
        args(key<std::string>("path")), {}, [&](const Call&, const std::string&) -> CommandOutcome {
            gate.wait();
            ran_on = std::this_thread::get_id();
            return Json(nullptr);
        }));
    CommandTable table(services, std::make_shared<NullSink>(), std::move(rows));
    std::atomic<int> replies{0};
    Gate replied;
    ASSERT_TRUE(table.dispatch("working_changes", payload(R"({"path":"/r"})"), [&](CallAnswer a) {
        EXPECT_EQ(a.kind, CallAnswer::Kind::Resolved);
        ++replies;
        replied.open();
    }));
    EXPECT_EQ(replies.load(), 0);  // dispatch did not wait for the body
    gate.open();
    replied.wait();
    // The gate opens from inside the reply, while the worker is still busy. Waiting for the table
    // to go idle gives a second reply the chance to show up in the count.
    table.wait_idle();
    EXPECT_EQ(replies.load(), 1);
    EXPECT_NE(ran_on.load(), std::this_thread::get_id());
    // A rejection of a task command also arrives through the reply, after dispatch returned true.
    std::optional<CallAnswer> missing;
    Gate got;
    ASSERT_TRUE(table.dispatch("working_changes", Json::object(), [&](CallAnswer a) {
        // Stored before the gate is opened, so the waiting thread sees the finished value once
        // got.wait() returns.
        missing = std::move(a);
        got.open();
    }));
    got.wait();
    EXPECT_EQ(rejection(*missing),
              "invalid args `path` for command `working_changes`: command working_changes missing "
              "required key path");
}

// Runs a body that throws a standard exception for one path and a plain int for the other. Both
// must end as a rejection that names the command, with the worker surviving to finish its task.
TEST(CommandTable, ThrowingBodyIsStillAnsweredExactlyOnce) {
    auto services = std::make_shared<ServiceRegistry>();
    services->add(std::make_shared<WorkingTreeService>());
    std::vector<CommandRow> rows;
    rows.push_back(command("working_changes", RunsOn::Task,
                           {role<WorkingTreeService>("workingTree")},
                           args(key<std::string>("path")), {},
                           [](const Call&, const std::string& path) -> CommandOutcome {
                               if (path == "throw") throw std::runtime_error("boom");
                               throw 42;
                           }));
    CommandTable table(services, std::make_shared<NullSink>(), std::move(rows));
    for (const char* path : {"throw", "other"}) {
        std::atomic<int> replies{0};
        Gate done;
        ASSERT_TRUE(table.dispatch("working_changes", Json{{"path", path}}, [&](CallAnswer a) {
            EXPECT_EQ(a.kind, CallAnswer::Kind::Rejected);
            EXPECT_NE(a.value.get<std::string>().find("working_changes"), std::string::npos);
            ++replies;
            done.open();
        }));
        done.wait();
        // The counter and the gate belong to this pass of the loop, so the worker has to be done
        // with them before they go out of scope.
        table.wait_idle();
        EXPECT_EQ(replies.load(), 1);
    }
}

// The registry is empty and the path is missing as well, so both errors are possible. The text
// must name the role, which shows that services are looked up before arguments are decoded, and
// the body must not run.
TEST(CommandTable, MissingServiceIsRejectedBeforeArguments) {
    bool ran = false;
    std::vector<CommandRow> rows;
    rows.push_back(command(
        "working_changes", RunsOn::Task, {role<WorkingTreeService>("workingTree")},
        args(key<std::string>("path")), {}, [&](const Call&, const std::string&) -> CommandOutcome {
            ran = true;
            return Json(nullptr);
        }));
    CommandTable table(std::make_shared<ServiceRegistry>(), std::make_shared<NullSink>(),
                       std::move(rows));
    const auto text = rejection(table.call("working_changes", Json::object()));
    EXPECT_NE(text.find("workingTree"), std::string::npos);
    EXPECT_NE(text.find("working_changes"), std::string::npos);
    EXPECT_FALSE(ran);
}

// Blocks 64 tasks on one gate and asks for a short one meanwhile. With a fixed number of workers
// below 65 the short call could be left waiting behind the blocked ones.
TEST(CommandTable, LongTasksDoNotStarveAShortOne) {
    auto services = std::make_shared<ServiceRegistry>();
    services->add(std::make_shared<WorkingTreeService>());
    Gate release;
    std::atomic<int> long_started{0};
    std::vector<CommandRow> rows;
    rows.push_back(command("working_changes", RunsOn::Task,
                           {role<WorkingTreeService>("workingTree")}, args(), {},
                           [&](const Call&) -> CommandOutcome {
                               ++long_started;
                               release.wait();
                               return Json("long");
                           }));
    rows.push_back(command("working_diff", RunsOn::Task, {}, args(), {},
                           [](const Call&) -> CommandOutcome { return Json("short"); }));
    CommandTable table(services, std::make_shared<NullSink>(), std::move(rows));
    constexpr int kLong = 64;  // far more than any fixed pool of one per core
    std::atomic<int> long_replies{0};
    for (int i = 0; i < kLong; ++i)
        ASSERT_TRUE(
            table.dispatch("working_changes", Json::object(), [&](CallAnswer) { ++long_replies; }));
    // Every long task is running at the same time, and the short one still answers.
    const auto short_answer = table.call("working_diff", Json::object());
    EXPECT_EQ(short_answer.value, Json("short"));
    // Tasks may still be starting at this point, so the count is polled for up to 500 rounds of 10
    // ms, about five seconds, before it is judged.
    for (int i = 0; i < 500 && long_started.load() < kLong; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(long_started.load(), kLong);
    EXPECT_EQ(long_replies.load(), 0);
    // Must come before wait_idle, which would otherwise wait for bodies that are themselves
    // waiting for this gate.
    release.open();
    table.wait_idle();
    EXPECT_EQ(long_replies.load(), kLong);
}

// Calls the same command from 32 threads, each with its own number as the path. An answer handed
// to the wrong caller would carry another number and lower the count.
TEST(CommandTable, ConcurrentCallsOfOneCommandEachGetTheirOwnAnswer) {
    std::vector<CommandRow> rows;
    rows.push_back(
        command("working_diff", RunsOn::Task, {}, args(key<std::string>("path")), {},
                [](const Call&, const std::string& path) -> CommandOutcome { return Json(path); }));
    CommandTable table(std::make_shared<ServiceRegistry>(), std::make_shared<NullSink>(),
                       std::move(rows));
    std::vector<std::thread> callers;
    std::atomic<int> right{0};
    for (int i = 0; i < 32; ++i)
        callers.emplace_back([&, i] {
            const auto a = table.call("working_diff", Json{{"path", std::to_string(i)}});
            if (a.value == Json(std::to_string(i))) ++right;
        });
    for (auto& t : callers) t.join();
    EXPECT_EQ(right.load(), 32);
}

// Builds a one-command table that answers with the path it was given. The hook is copied into the
// body, so it outlives this function, and an empty one is skipped; anything the hook refers to
// must still outlive the table's calls.
std::vector<CommandRow> echo_row(std::function<void()> in_body = {}) {
    std::vector<CommandRow> rows;
    rows.push_back(command("working_diff", RunsOn::Task, {}, args(key<std::string>("path")), {},
                           [in_body](const Call&, const std::string& path) -> CommandOutcome {
                               if (in_body) in_body();
                               return Json(path);
                           }));
    return rows;
}

TEST(CommandTable, BackToBackCallsStayOnOneWorker) {
    std::mutex m;
    std::set<std::thread::id> threads;
    CommandTable table(std::make_shared<ServiceRegistry>(), std::make_shared<NullSink>(),
                       echo_row([&] {
                           std::lock_guard lock(m);
                           threads.insert(std::this_thread::get_id());
                       }));
    // Each call arrives as soon as the previous answer is handed over, while its worker is still
    // in the reply: it must still find that worker rather than start another.
    for (int i = 0; i < 20; ++i) {
        std::optional<CallAnswer> answer;
        Gate handed;
        ASSERT_TRUE(
            table.dispatch("working_diff", Json{{"path", std::to_string(i)}}, [&](CallAnswer a) {
                answer = std::move(a);
                handed.open();
                // Keeps the worker inside the reply while the test moves on to the next call. The
                // answer and the gate belong to the caller's loop pass and may be gone by now, so
                // nothing captured is touched after the gate has opened.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }));
        handed.wait();
        ASSERT_EQ(answer->value, Json(std::to_string(i)));
    }
    // And calls made one after the other the usual way.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(table.call("working_diff", Json{{"path", std::to_string(i)}}).value,
                  Json(std::to_string(i)));
    table.wait_idle();
    // The forty calls made in both ways must share one thread, and that thread must not be the
    // test's own.
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
}

// A sequence each of whose calls is started by the previous one's reply with dispatch_next:
// every call on the first one's worker, in order; meanwhile that worker is not idle, so a call
// from elsewhere gets a worker of its own rather than waiting behind the sequence.
TEST(CommandTable, NextCallsRunOnTheRepliesWorker) {
    std::mutex m;
    std::vector<std::thread::id> threads;
    std::atomic<bool> hold{false};
    Gate held, outside_answered;
    CommandTable table(std::make_shared<ServiceRegistry>(), std::make_shared<NullSink>(),
                       echo_row([&] {
                           {
                               // The lock sits in a block of its own so that it is released before
                               // the body may pause. Held any longer, it would stop the outside
                               // call's body from recording its thread, and the pause waits for
                               // that very call.
                               std::lock_guard lock(m);
                               threads.push_back(std::this_thread::get_id());
                           }
                           // exchange reads and clears the flag in one step, so a single body
                           // pauses. The outside call finds the flag already false and runs
                           // through.
                           if (hold.exchange(false)) {
                               held.open();
                               outside_answered.wait();
                           }
                       }));
    constexpr int kLinks = 40;
    std::vector<std::string> answers;
    Gate done;
    // Starts call n; its reply records the answer and starts call n + 1. The lambda refers to
    // itself through the std::function, which therefore has to stay in scope until the last reply
    // has run.
    std::function<void(int)> link = [&](int n) {
        const auto reply = [&, n](CallAnswer a) {
            // No lock is needed: the replies of the sequence run one after another, and the test
            // reads the vector after wait_idle.
            answers.push_back(a.value.get<std::string>());
            if (n + 1 == kLinks) return done.open();
            // Half-way, the next call waits until a call from this thread has been answered.
            if (n + 1 == kLinks / 2) hold = true;
            link(n + 1);
        };
        const Json args{{"path", std::to_string(n)}};
        // Call 0 is started from the test's thread, so it goes through dispatch. The later ones
        // start inside a reply, on the worker that dispatch_next is meant to stay on.
        ASSERT_TRUE(n == 0 ? table.dispatch("working_diff", args, reply)
                           : table.dispatch_next("working_diff", args, reply));
    };
    link(0);
    // Makes sure the sequence is paused half-way, with its worker occupied, before the outside
    // call is made.
    held.wait();
    EXPECT_EQ(table.call("working_diff", Json{{"path", "outside"}}).value, Json("outside"));
    outside_answered.open();
    done.wait();
    table.wait_idle();
    ASSERT_EQ(answers.size(), std::size_t{kLinks});
    for (int n = 0; n < kLinks; ++n) EXPECT_EQ(answers[n], std::to_string(n));
    std::set<std::thread::id> sequence_threads;
    std::size_t outside = 0;
    for (auto id : threads) sequence_threads.insert(id);
    // Forty calls of the sequence plus the outside one. Being fatal, it also makes sure that
    // front() below has an element to read.
    ASSERT_EQ(threads.size(), std::size_t{kLinks + 1});
    // The outside call ran elsewhere; every call of the sequence on one worker.
    EXPECT_EQ(sequence_threads.size(), 2u);
    // The first recorded thread is that of call 0, made before any outside call. Counting the
    // entries that differ from it must give one; two distinct threads alone would not show that
    // the sequence stayed together.
    for (auto id : threads) outside += id == threads.front() ? 0 : 1;
    EXPECT_EQ(outside, 1u);

    // Off a worker, dispatch_next is dispatch: the call still runs on a worker.
    std::optional<CallAnswer> answer;
    Gate answered;
    ASSERT_TRUE(table.dispatch_next("working_diff", Json{{"path", "x"}}, [&](CallAnswer a) {
        answer = std::move(a);
        answered.open();
    }));
    answered.wait();
    EXPECT_EQ(answer->value, Json("x"));
    EXPECT_NE(threads.back(), std::this_thread::get_id());
    EXPECT_FALSE(table.dispatch_next("no_such_command", Json::object(), [](CallAnswer) {}));
}

// Covers replies that go back into the table, first by waiting for a nested call and then by
// starting further calls, to show that neither blocks the table nor mixes up answers.
TEST(CommandTable, RepliesThatCallAgainAreAnswered) {
    CommandTable table(std::make_shared<ServiceRegistry>(), std::make_shared<NullSink>(),
                       echo_row());
    // A reply waiting on the worker for a call of its own: that call cannot be handed to the
    // very worker that waits.
    std::optional<CallAnswer> nested;
    Gate done;
    ASSERT_TRUE(table.dispatch("working_diff", Json{{"path", "outer"}}, [&](CallAnswer) {
        nested = table.call("working_diff", Json{{"path", "inner"}});
        done.open();
    }));
    done.wait();
    EXPECT_EQ(nested->value, Json("inner"));

    // Chains of calls, each started by the previous one's reply, with calls from other threads
    // arriving meanwhile: every answer arrives, each with its own value, and wait_idle sees the
    // chains through.
    constexpr int kChains = 12, kLinks = 150;
    std::atomic<int> right{0}, wrong{0};
    std::function<void(int, int)> link = [&](int chain, int n) {
        const std::string path = std::to_string(chain) + "/" + std::to_string(n);
        ASSERT_TRUE(
            table.dispatch("working_diff", Json{{"path", path}}, [&, chain, n, path](CallAnswer a) {
                ++(a.value == Json(path) ? right : wrong);
                // The next call is dispatched before this reply returns, so the table has no idle
                // moment between two links at which wait_idle could return early.
                if (n + 1 < kLinks) link(chain, n + 1);
            }));
    };
    for (int chain = 0; chain < kChains; ++chain) link(chain, 0);
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&, t] {
            for (int i = 0; i < kLinks; ++i) {
                const std::string path = "t" + std::to_string(t) + "/" + std::to_string(i);
                ++(table.call("working_diff", Json{{"path", path}}).value == Json(path) ? right
                                                                                        : wrong);
            }
        });
    // The callers are joined first so that no new outside call can arrive while the table is being
    // waited on.
    for (auto& t : callers) t.join();
    table.wait_idle();
    // Twelve chains and four calling threads make 150 calls each, so 16 * 150 = 2400 right answers
    // are expected.
    EXPECT_EQ(right.load(), (kChains + 4) * kLinks);
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace wrenlock
