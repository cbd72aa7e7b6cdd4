#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "application/error_reporting.hpp"
#include "commands/application.hpp"
#include "support/fixtures.hpp"

namespace wrenlock {
namespace {

class NullSink : public EventSink {
  public:
    void emit(std::string_view, const Json&) override {}
};

class RecordingClient : public ErrorReportingClient {
  public:
    std::optional<std::string> dsn() const override { return dsn_; }
    std::optional<std::string> release() const override { return release_; }
    std::optional<std::string> environment() const override { return environment_; }
    void send_envelope(std::string bytes) override {
        std::lock_guard lock(mutex_);
        sent.push_back(std::move(bytes));
    }

    std::optional<std::string> dsn_ = "https://cle@rapports.example/1";
    std::optional<std::string> release_ = "wrenlock@1.0.0";
    std::optional<std::string> environment_ = "essai";
    std::mutex mutex_;
    std::vector<std::string> sent;
};

// HOME set for one test, restored afterwards.
class HomeScope {
  public:
    explicit HomeScope(const char* value) {
        if (const char* old = std::getenv("HOME")) old_ = old;
        ::setenv("HOME", value, 1);
    }
    ~HomeScope() {
        if (old_)
            ::setenv("HOME", old_->c_str(), 1);
        else
            ::unsetenv("HOME");
    }

  private:
    std::optional<std::string> old_;
};

struct ShellCommandsTest : ::testing::Test {
    fixtures::TempDir config;
    std::unique_ptr<Application> app;
    std::shared_ptr<RecordingClient> client = std::make_shared<RecordingClient>();

    void SetUp() override {
        Environment env;
        env.vars["CONFIG_DIR"] = config.path().string();
        app = Application::create(env, std::make_shared<NullSink>());
    }
    void TearDown() override { ErrorReporting::install(nullptr); }
    CallAnswer call(std::string_view name, const Json& payload) {
        return app->table().call(name, payload);
    }
    // The envelope the client received for `text`.
    std::string reported(const std::string& text) {
        const auto answer = call("report_interface_errors", Json(text));
        EXPECT_EQ(answer.kind, CallAnswer::Kind::Resolved);
        EXPECT_EQ(answer.value, Json(nullptr));
        std::lock_guard lock(client->mutex_);
        if (client->sent.empty()) return "<nothing sent>";
        auto last = client->sent.back();
        client->sent.clear();
        return last;
    }
};

TEST_F(ShellCommandsTest, WithoutAClientBothAnswerNullAndNothingIsRead) {
    EXPECT_EQ(call("error_reporting_config", Json::object()).value, Json(nullptr));
    const auto answer = call("report_interface_errors", Json::object());
    EXPECT_EQ(answer.kind, CallAnswer::Kind::Resolved);
    EXPECT_EQ(answer.value, Json(nullptr));
}

TEST_F(ShellCommandsTest, ConfigNeedsAllThreeOptions) {
    ErrorReporting::install(client);
    EXPECT_EQ(
        dump_json(call("error_reporting_config", Json::object()).value),
        R"({"dsn":"https://cle@rapports.example/1","release":"wrenlock@1.0.0","environment":"essai"})");
    client->environment_.reset();
    EXPECT_EQ(call("error_reporting_config", Json::object()).value, Json(nullptr));
}

TEST_F(ShellCommandsTest, PayloadMustBeTextOrBytes) {
    ErrorReporting::install(client);
    for (const auto& payload : {Json::object(), Json::array(), Json(3), Json(nullptr)}) {
        const auto answer = call("report_interface_errors", payload);
        EXPECT_EQ(answer.kind, CallAnswer::Kind::Rejected) << payload.dump();
        EXPECT_EQ(answer.value, Json("enveloppe Sentry attendue"));
    }
    EXPECT_TRUE(client->sent.empty());
}

TEST_F(ShellCommandsTest, InvalidUtf8BytesAreForwardedByteForByte) {
    ErrorReporting::install(client);
    HomeScope home("/home/ana");
    const std::string bytes = "{\"p\":\"/home/ana/x\"}\n\xff\xfe https://u:t@h/";
    const auto answer = call("report_interface_errors",
                             Json::binary(std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
    EXPECT_EQ(answer.kind, CallAnswer::Kind::Resolved);
    ASSERT_EQ(client->sent.size(), 1u);
    EXPECT_EQ(client->sent[0], bytes);
}

TEST_F(ShellCommandsTest, RedactionOfASlashHome) {
    ErrorReporting::install(client);
    HomeScope home("/home/ana/");
    const std::pair<const char*, const char*> cases[] = {
        {"at /home/ana/projet/app.js:3", "at ~/projet/app.js:3"},
        {"fin /home/ana", "fin ~"},
        {"\"/home/ana\"", "\"~\""},
        {"/home/anabel/x /home/ana.old /home/ana_2 /home/ana-b /home/anaé /home/ana٣",
         "/home/anabel/x /home/ana.old /home/ana_2 /home/ana-b /home/anaé /home/ana٣"},
        {"/home/ana/home/ana/", "~~/"},
        {"remote https://ana:jeton@example.com/r.git", "remote https://***@example.com/r.git"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(reported(text), expected) << text;
}

TEST_F(ShellCommandsTest, RedactionOfABackslashHome) {
    ErrorReporting::install(client);
    HomeScope home("C:\\Users\\ana\\");
    EXPECT_EQ(sensitive_texts("C:\\Users\\ana\\"),
              (std::vector<std::string>{"C:/Users/ana", "C:\\Users\\ana"}));
    EXPECT_EQ(escaped_variants(sensitive_texts("C:\\Users\\ana\\")),
              std::vector<std::string>{"C:\\\\Users\\\\ana"});
    // JSON-escaped, slash and single-backslash forms; the separator after the folder stays.
    EXPECT_EQ(reported(R"({"f":"C:\\Users\\ana\\app.js"} C:/Users/ana/b C:\Users\ana\c)"),
              R"({"f":"~\\app.js"} ~/b ~\c)");
    EXPECT_EQ(reported(R"(C:\\Users\\anabel C:/Users/ana.old)"),
              R"(C:\\Users\\anabel C:/Users/ana.old)");
}

TEST_F(ShellCommandsTest, AHomeTooShortRedactsNothing) {
    ErrorReporting::install(client);
    EXPECT_TRUE(sensitive_texts("/").empty());
    EXPECT_TRUE(sensitive_texts("\\\\").empty());
    EXPECT_TRUE(sensitive_texts("").empty());
    HomeScope home("/");
    EXPECT_EQ(reported("/x/y"), "/x/y");
}

TEST_F(ShellCommandsTest, AnEmptyHomeFallsBackToThePasswordDatabase) {
    ErrorReporting::install(client);
    HomeScope home("");
    const passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    const std::string dir = entry->pw_dir;
    const std::string trimmed = dir.substr(0, dir.find_last_not_of('/') + 1);
    if (trimmed.size() < 2) {
        EXPECT_EQ(reported(dir + "/f"), dir + "/f");
    } else {
        EXPECT_EQ(reported(trimmed + "/f"), "~/f");
    }
}

TEST(RedactReport, OccurrencesDoNotOverlapAndEmptyListsChangeNothing) {
    // The scan resumes after an occurrence left in place.
    EXPECT_EQ(redact_report("aaaa", {"aa"}), "aa~");
    EXPECT_EQ(redact_report("aa/aa", {"aa"}), "~/~");
    EXPECT_EQ(redact_report("x /h/a", {}), "x /h/a");
}

TEST_F(ShellCommandsTest, UpdatesSupportedFollowsTheUpdaterAndAppimageAtStart) {
    struct Case {
        bool updater;
        std::optional<std::string> appimage;
        bool expected;
    };
    const Case cases[] = {{false, std::nullopt, false}, {false, "", false}, {false, "/x", false},
                          {true, std::nullopt, false},  {true, "", true},   {true, "/x", true}};
    for (const auto& c : cases) {
        Environment env;
        env.vars["CONFIG_DIR"] = config.path().string();
        if (c.appimage) env.vars["APPIMAGE"] = *c.appimage;
        HostSettings host;
        host.updater_configured = c.updater;
        auto other = Application::create(env, std::make_shared<NullSink>(), host);
        EXPECT_EQ(other->table().call("updates_supported", Json::object()).value, Json(c.expected))
            << c.updater << " " << c.appimage.value_or("<absent>");
    }
}

TEST_F(ShellCommandsTest, StartupCommands) {
    EXPECT_EQ(
        call("startup_progress", Json::parse(R"({"fraction":0.35,"label":"Recherche"})")).value,
        Json(nullptr));
    const auto* startup = app->table().services().get<Startup>();
    ASSERT_NE(startup, nullptr);
    EXPECT_EQ(startup->state().pending_progress, (StartupProgress{"Recherche", 0.35}));
    const auto wrong = call("startup_progress", Json::parse(R"({"fraction":"1","label":"x"})"));
    EXPECT_EQ(wrong.kind, CallAnswer::Kind::Rejected);
    EXPECT_NE(wrong.value.get<std::string>().find("`fraction`"), std::string::npos);
    EXPECT_EQ(startup->state().pending_progress->label, "Recherche");
    EXPECT_EQ(call("startup_ready", Json::object()).value, Json(nullptr));
    EXPECT_TRUE(startup->is_finished());
}

}  // namespace
}  // namespace wrenlock
