/*
 * Runs the updater against local HTTP servers and a target file in a temporary folder. A test
 * publishes a manifest, lets an UpdaterPlugin check it, then has it download, verify and install.
 * The check must come first, because the download uses the update it found. Successful runs are
 * judged by the file's bytes, its mode and the events sent. Refused ones must name the right
 * reason and leave the old file alone in its folder.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "shell/updater.hpp"
#include "support/fake_http_server.hpp"
#include "support/fixtures.hpp"
#include "support/minisign_keys.hpp"

namespace wrenlock {
namespace {

namespace fs = std::filesystem;

class RecordingEvents : public EventSink {
  public:
    void emit(std::string_view name, const Json& payload) override {
        std::lock_guard lock(mutex_);
        // One line per event, name first, such as: dl {"kind":"finished"}. Tests read this list
        // without the lock, after the download call has returned.
        seen.push_back(std::string(name) + " " + dump_json(payload));
    }
    std::mutex mutex_;
    std::vector<std::string> seen;
};

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // A file that cannot be opened gives an empty string, so a missing target fails the comparison
    // instead of throwing.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct UpdaterTest : ::testing::Test {
    // This server is reached over https with a certificate of its own, which settings() hands to
    // the updater. The default-made server in the redirect test speaks plain http.
    fixtures::FakeHttpServer server{fixtures::FakeHttpServerOptions{true}};
    fixtures::TempDir dir;
    fixtures::MinisignKeyPair keys = fixtures::MinisignKeyPair::generate();
    fs::path target;
    // 200,016 bytes: the filler and a 16-character tail that differs from it, so a file that lost
    // its end compares unequal.
    const std::string new_program = std::string(200'000, 'N') + "nouvelle version";

    void SetUp() override {
        target = dir.path() / "Wrenlock.AppImage";
        // The temporary stream closes at the end of the statement, so the text is written before
        // the mode is set. 0751 is not a mode a newly created file would get by default, which
        // makes its survival meaningful.
        std::ofstream(target) << "ancienne version";
        ::chmod(target.c_str(), 0751);
        server.on("GET", "/Wrenlock-1.2.0.AppImage",
                  fixtures::ScriptedResponse::text(200, new_program, "application/octet-stream"));
    }

    // Builds a fresh value on each call, so a test can change one field without touching the
    // others' settings.
    UpdaterSettings settings() {
        UpdaterSettings s;
        s.endpoint = server.url("/telechargements/latest.json");
        s.public_key = keys.public_key;
        s.current_version = "1.0.0";
        s.target = target;
        s.trusted_certificates = server.certificate_pem();
        return s;
    }
    // Serves the manifest at the fixed endpoint path. Tests call it again for the next case and
    // count on the latest manifest being the one served. Passing nullptr as notes writes a JSON
    // null.
    void publish(const std::string& version, const std::string& url, const std::string& signature,
                 Json notes = "Corrections") {
        Json manifest = Json::object();
        manifest["version"] = version;
        manifest["notes"] = notes;
        manifest["url"] = url;
        manifest["signature"] = signature;
        server.on("GET", "/telechargements/latest.json",
                  fixtures::ScriptedResponse::json(200, manifest));
    }
    std::string download_url() { return server.url("/Wrenlock-1.2.0.AppImage"); }

    // Checks, then downloads and installs; the rejection text, or "" on success.
    std::string install(RecordingEvents& events) {
        // A new plugin for each call, so no update found in an earlier case can be installed in
        // this one.
        UpdaterPlugin plugin(std::make_shared<HttpsUpdater>(settings()));
        const auto found = plugin.check();
        // The prefix tells a failed check from a failed download in the text a test examines.
        if (found.kind != CallAnswer::Kind::Resolved) return "check: " + found.value.dump();
        const auto done = plugin.download_and_install(Json::parse(R"({"event":"dl"})"), events);
        if (done.kind == CallAnswer::Kind::Resolved) return "";
        return done.value.get<std::string>();
    }
    // Only the target is in its folder, unchanged.
    void expect_untouched() {
        EXPECT_EQ(read_all(target), "ancienne version");
        // Listing the folder also catches a partial download left beside the target, which reading
        // the target alone would miss.
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path()))
            names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"Wrenlock.AppImage"});
    }
};

TEST_F(UpdaterTest, AGoodUpdateReplacesTheFileKeepingItsMode) {
    publish("1.2.0", download_url(), keys.sign(new_program));
    UpdaterPlugin plugin(std::make_shared<HttpsUpdater>(settings()));
    const auto found = plugin.check();
    ASSERT_EQ(found.kind, CallAnswer::Kind::Resolved) << found.value.dump();
    EXPECT_EQ(dump_json(found.value), R"({"version":"1.2.0","body":"Corrections"})");

    RecordingEvents events;
    const auto done = plugin.download_and_install(Json::parse(R"({"event":"dl"})"), events);
    ASSERT_EQ(done.kind, CallAnswer::Kind::Resolved) << done.value.dump();
    EXPECT_EQ(done.value, Json(nullptr));
    EXPECT_EQ(read_all(target), new_program);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permission, setuid, setgid and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0751u);

    // At least one started, one progress and one finished event. The loop below relies on this to
    // skip the first and the last.
    ASSERT_GE(events.seen.size(), 3u);
    EXPECT_EQ(events.seen.front(),
              "dl " + dump_json(Json::parse(fmt::format(
                          R"({{"kind":"started","contentLength":{}}})", new_program.size()))));
    EXPECT_EQ(events.seen.back(), R"(dl {"kind":"finished"})");
    std::uint64_t total = 0;
    for (std::size_t i = 1; i + 1 < events.seen.size(); ++i) {
        // Drops the three characters "dl " in front of the JSON.
        const auto payload = Json::parse(events.seen[i].substr(3));
        ASSERT_EQ(payload["kind"], "progress");
        total += payload["chunkLength"].get<std::uint64_t>();
    }
    // How the body is split is left open; only the sum of the chunk lengths must match.
    EXPECT_EQ(total, new_program.size());
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"Wrenlock.AppImage"});
}

TEST_F(UpdaterTest, NotesMayBeAbsentAndAChunkedBodyHasNoLength) {
    server.on("GET", "/chunked.AppImage", [&](const fixtures::RecordedRequest&) {
        auto r = fixtures::ScriptedResponse::text(200, new_program, "application/octet-stream");
        // A chunked reply carries no Content-Length, so the started event reports null and the
        // install must still succeed.
        r.framing = fixtures::BodyFraming::Chunked;
        r.chunk_size = 4096;
        return r;
    });
    // A pre-release is still an update here: major version 2 beats 1 before the pre-release part
    // is looked at.
    publish("2.0.0-beta.1", server.url("/chunked.AppImage"), keys.sign(new_program), nullptr);
    UpdaterPlugin plugin(std::make_shared<HttpsUpdater>(settings()));
    EXPECT_EQ(dump_json(plugin.check().value), R"({"version":"2.0.0-beta.1","body":null})");
    RecordingEvents events;
    ASSERT_EQ(plugin.download_and_install(Json::parse(R"({"event":"e"})"), events).kind,
              CallAnswer::Kind::Resolved);
    EXPECT_EQ(events.seen.front(), R"(e {"kind":"started","contentLength":null})");
    EXPECT_EQ(read_all(target), new_program);
}

TEST_F(UpdaterTest, RefusedSignaturesReplaceNothingAndLeaveNothing) {
    auto other = fixtures::MinisignKeyPair::generate();
    auto same_key_other_id = keys;
    // Flips the lowest bit of the key id's first byte while the key itself stays the same, so this
    // case can be refused for its id alone.
    same_key_other_id.public_key.key_id[0] ^= 1;
    std::string tampered = keys.sign(new_program, "timestamp:1\tfile:Wrenlock.AppImage");
    // The signature over the program is left intact, so the refusal has to come from the check of
    // the trusted comment. The replacement has the same 11 characters, and if the text were not
    // found, replace would throw rather than let the case pass unaltered.
    tampered.replace(tampered.find("timestamp:1"), 11, "timestamp:2");
    const std::pair<std::string, std::string> cases[] = {
        {"bad", keys.sign("autre contenu")},
        {"missing", ""},
        {"other key", other.sign(new_program)},
        {"other key id", same_key_other_id.sign(new_program)},
        {"tampered trusted comment", tampered},
    };
    for (const auto& [what, signature] : cases) {
        SCOPED_TRACE(what);
        publish("1.2.0", download_url(), signature);
        RecordingEvents events;
        const auto text = install(events);
        // Each refusal must speak of the signature; a download or network error would otherwise
        // pass as a refusal.
        EXPECT_NE(text.find("signature"), std::string::npos) << text;
        expect_untouched();
    }
}

TEST_F(UpdaterTest, PlainHttpIsRefusedRedirectsIncluded) {
    fixtures::FakeHttpServer plain;
    plain.on("GET", "/Wrenlock-1.2.0.AppImage",
             fixtures::ScriptedResponse::text(200, new_program, "application/octet-stream"));
    // A manifest naming an http download.
    publish("1.2.0", plain.url("/Wrenlock-1.2.0.AppImage"), keys.sign(new_program));
    RecordingEvents events;
    // The manifest's own address is refused with a message that names https, while the redirect
    // below surfaces as a failed download.
    EXPECT_NE(install(events).find("https"), std::string::npos);
    expect_untouched();
    // An https download that redirects to http.
    fixtures::ScriptedResponse redirect = fixtures::ScriptedResponse::empty(302);
    redirect.headers.push_back({"Location", plain.url("/Wrenlock-1.2.0.AppImage")});
    server.on("GET", "/redirect.AppImage", redirect);
    publish("1.2.0", server.url("/redirect.AppImage"), keys.sign(new_program));
    EXPECT_NE(install(events).find("update download failed"), std::string::npos);
    expect_untouched();
    // Neither the direct address nor the redirect got as far as sending a request to the plain
    // server.
    EXPECT_EQ(plain.request_count(), 0u);
    // An endpoint on plain http.
    auto s = settings();
    s.endpoint = plain.url("/telechargements/latest.json");
    EXPECT_FALSE(HttpsUpdater(s).check());
}

TEST_F(UpdaterTest, AnEqualOrOlderVersionIsNoUpdate) {
    // In turn: equal, older, a pre-release of the current version, and the current version with
    // build metadata, which does not count in precedence.
    for (const char* version : {"1.0.0", "0.9.9", "1.0.0-rc.1", "1.0.0+build.5"}) {
        SCOPED_TRACE(version);
        publish(version, download_url(), keys.sign(new_program));
        UpdaterPlugin plugin(std::make_shared<HttpsUpdater>(settings()));
        const auto found = plugin.check();
        EXPECT_EQ(found.kind, CallAnswer::Kind::Resolved);
        EXPECT_EQ(found.value, Json(nullptr));
        RecordingEvents events;
        const auto done = plugin.download_and_install(Json::parse(R"({"event":"dl"})"), events);
        EXPECT_EQ(done.kind, CallAnswer::Kind::Rejected);
        // The check found nothing, so there is no update to install: the call is rejected before
        // any event is sent.
        EXPECT_EQ(done.value, Json(std::string(kNoUpdateFound)));
        EXPECT_TRUE(events.seen.empty());
        expect_untouched();
    }
}

TEST_F(UpdaterTest, AnUntrustedServerIsRefused) {
    // Manifest and signature are good, so the certificate is the one thing left to make the check
    // fail.
    publish("1.2.0", download_url(), keys.sign(new_program));
    auto s = settings();
    s.trusted_certificates.reset();  // the system's authorities do not know the test's server
    EXPECT_FALSE(HttpsUpdater(s).check());
}

TEST_F(UpdaterTest, ADownloadFailureLeavesNothing) {
    server.on("GET", "/missing.AppImage", fixtures::ScriptedResponse::text(404, "absent"));
    fixtures::ScriptedResponse broken =
        fixtures::ScriptedResponse::text(200, new_program, "application/octet-stream");
    // The connection closes after 1,000, far short of the 200,016 bytes of the program, so the
    // download starts and then breaks off.
    broken.close_after = 1000;
    server.on("GET", "/broken.AppImage", broken);
    for (const char* path : {"/missing.AppImage", "/broken.AppImage"}) {
        SCOPED_TRACE(path);
        publish("1.2.0", server.url(path), keys.sign(new_program));
        RecordingEvents events;
        EXPECT_NE(install(events).find("update download failed"), std::string::npos);
        expect_untouched();
    }
}

TEST(UpdateVersions, SemanticPrecedence) {
    EXPECT_TRUE(is_newer_version("1.0.1", "1.0.0"));
    // Parts compare as numbers: 10 is above 9, though "10" sorts before "9" as text.
    EXPECT_TRUE(is_newer_version("1.10.0", "1.9.0"));
    EXPECT_TRUE(is_newer_version("2.0.0-alpha", "1.0.0"));
    EXPECT_TRUE(is_newer_version("1.0.0", "1.0.0-rc.1"));
    // Numeric pre-release identifiers compare as numbers too, so rc.10 comes after rc.2.
    EXPECT_TRUE(is_newer_version("1.0.0-rc.10", "1.0.0-rc.2"));
    // The first differing identifier decides, beta over alpha, before the number of identifiers
    // matters.
    EXPECT_TRUE(is_newer_version("1.0.0-beta", "1.0.0-alpha.1"));
    // An identifier with letters ranks above a purely numeric one.
    EXPECT_TRUE(is_newer_version("1.0.0-alpha.beta", "1.0.0-alpha.1"));
    // When the shared identifiers are equal, the longer list wins.
    EXPECT_TRUE(is_newer_version("1.0.0-alpha.1", "1.0.0-alpha"));
    EXPECT_FALSE(is_newer_version("1.0.0", "1.0.0"));
    EXPECT_FALSE(is_newer_version("1.0.0+5", "1.0.0"));
    EXPECT_FALSE(is_newer_version("1.0.0-rc.1", "1.0.0"));
    // Malformed candidates are never newer, even where the numbers are higher: a leading v, two
    // parts, a leading zero, an empty pre-release, a leading zero in a numeric identifier, an
    // empty string and four parts.
    for (const char* bad : {"v1.2.0", "1.2", "01.2.0", "1.2.0-", "1.2.0-01", "", "1.2.0.4"})
        EXPECT_FALSE(is_newer_version(bad, "1.0.0")) << bad;
}

}  // namespace
}  // namespace wrenlock
