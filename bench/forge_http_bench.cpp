// 200 authenticated JSON GETs to a local server through one forge HTTP agent (connections
// reused, bodies parsed), against the curl program fetching the same 200 addresses in one run.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "forge/http_client.hpp"
#include "support/bench_support.hpp"
#include "support/fake_http_server.hpp"
#include "support/fixtures.hpp"

using namespace wrenlock;

namespace {

constexpr int kRequests = 200;

fixtures::FakeHttpServer* g_server = nullptr;

std::vector<std::string> urls() {
    std::vector<std::string> out;
    for (int i = 0; i < kRequests; ++i)
        out.push_back(g_server->url("/items?page=" + std::to_string(i)));
    return out;
}

void BM_Ours(benchmark::State& state) {
    const ForgeHttpClient client;
    const auto targets = urls();
    const ForgeCredentials credentials = BearerCredentials{"token"};
    for (auto _ : state) {
        for (const auto& url : targets) {
            auto value = get_json(client, url, credentials);
            if (!value) state.SkipWithError(value.error().text.c_str());
            benchmark::DoNotOptimize(value);
        }
    }
}

void BM_Curl(benchmark::State& state) {
    std::vector<std::string> argv = {
        "curl", "-s", "-H", "Authorization: Bearer token", "-H", "Accept: application/json"};
    for (const auto& url : urls()) {
        argv.push_back("-o");
        argv.push_back("/dev/null");
        argv.push_back(url);
    }
    for (auto _ : state) {
        auto result = fixtures::run_command(argv);
        if (result.exit_code != 0) state.SkipWithError("curl failed");
    }
}

}  // namespace

int main(int argc, char** argv) {
    fixtures::FakeHttpServer server;
    g_server = &server;
    Json page = Json::array();
    for (int i = 0; i < 20; ++i)
        page.push_back({{"id", i}, {"name", "repository " + std::to_string(i)}});
    server.on_match([](const fixtures::RecordedRequest&) { return true; },
                    [page](const fixtures::RecordedRequest&) {
                        return fixtures::ScriptedResponse::json(200, page);
                    });

    bench::add_benchmark("forge_get_json", BM_Ours, 5);
    bench::add_benchmark("curl_program", BM_Curl, 5);
    bench::FigureReporter reporter;
    bench::run_benchmarks(argc, argv, reporter);
    const double ours = reporter.ms("forge_get_json");
    const double peer = reporter.ms("curl_program");
    bench::print_figure(std::to_string(kRequests) + " forge JSON GETs on one agent", ours, peer);
    return 0;
}
