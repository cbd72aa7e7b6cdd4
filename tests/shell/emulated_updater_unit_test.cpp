/*
 * Runs the updater plugin on top of an emulated updater, which is given an offered version, the
 * current version and an install callback. The tests follow the sequence a page would use, a check
 * and then a download, and compare the returned answer with the events sent on the way.
 */
#include <gtest/gtest.h>

#include "shell/emulated_updater.hpp"

namespace wrenlock {
namespace {

class Events : public EventSink {
  public:
    void emit(std::string_view name, const Json& payload) override {
        seen.push_back(std::string(name) + " " + dump_json(payload));
    }
    std::vector<std::string> seen;
};

TEST(EmulatedUpdater, OffersANewerVersionAndRecordsItsInstall) {
    std::vector<std::string> installed;
    UpdaterPlugin plugin(std::make_shared<EmulatedUpdater>(
        "1.2.0", "1.0.0", [&](const std::string& v) { installed.push_back(v); }));
    EXPECT_EQ(dump_json(plugin.check().value), R"({"version":"1.2.0","body":null})");
    Events events;
    const auto done = plugin.download_and_install(Json::parse(R"({"event":"maj"})"), events);
    EXPECT_EQ(done.kind, CallAnswer::Kind::Resolved);
    // The event name from the arguments prefixes each record. The announced length is sent in
    // chunks of at most 65536 bytes: 65536 + 65536 + 32768 = 163840.
    EXPECT_EQ(events.seen,
              (std::vector<std::string>{R"(maj {"kind":"started","contentLength":163840})",
                                        R"(maj {"kind":"progress","chunkLength":65536})",
                                        R"(maj {"kind":"progress","chunkLength":65536})",
                                        R"(maj {"kind":"progress","chunkLength":32768})",
                                        R"(maj {"kind":"finished"})"}));
    EXPECT_EQ(installed, std::vector<std::string>{"1.2.0"});
}

TEST(EmulatedUpdater, AnOlderOrEqualVersionIsNoUpdate) {
    // By semantic versioning a pre-release sorts before its release, so 1.0.0-rc.1 is older than
    // 1.0.0 and is not offered. The install callback can be null because the download is refused.
    for (const char* v : {"1.0.0", "1.0.0-rc.1", "0.1.0"}) {
        UpdaterPlugin plugin(std::make_shared<EmulatedUpdater>(v, "1.0.0", nullptr));
        EXPECT_EQ(plugin.check().value, Json(nullptr)) << v;
        Events events;
        const auto refused = plugin.download_and_install(Json::parse(R"({"event":"e"})"), events);
        EXPECT_EQ(refused.kind, CallAnswer::Kind::Rejected);
        EXPECT_EQ(refused.value, Json(std::string(kNoUpdateFound)));
        EXPECT_TRUE(events.seen.empty());
    }
}

TEST(EmulatedUpdater, DownloadWithoutEventNameIsRefused) {
    UpdaterPlugin plugin(std::make_shared<EmulatedUpdater>("2.0.0", "1.0.0", nullptr));
    // 2.0.0 is newer than 1.0.0, so an update is on offer and the refusal below comes from the
    // missing event name.
    plugin.check();
    Events events;
    EXPECT_EQ(plugin.download_and_install(Json::object(), events).kind, CallAnswer::Kind::Rejected);
}

}  // namespace
}  // namespace wrenlock
