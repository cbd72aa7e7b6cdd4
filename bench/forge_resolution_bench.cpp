// Resolution of a forge connection made with an API token: from the secret cache (every call
// after the first) against the first call, which reads the secret from the Secret Service over
// D-Bus. Needs a secret store: outside one, the program runs itself again inside a private D-Bus
// session with a throwaway gnome-keyring (scripts/with-keyring).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "forge/client_resolution.hpp"
#include "forge/forge_service.hpp"
#include "forge/secret_store.hpp"
#include "forge/settings_cache.hpp"
#include "support/bench_support.hpp"
#include "support/fixtures.hpp"
#include "support/keyring.hpp"

using namespace wrenlock;

namespace {

fixtures::TempDir* g_dir = nullptr;
std::string g_store;

std::unique_ptr<ForgeService> loaded_service() {
    auto service = std::make_unique<ForgeService>(EnvironmentMap{{"SECRET_SERVICE", g_store}},
                                                  g_dir->path(), ForgeBuildSettings{});
    if (!settings_snapshot(*service)) bench::fail("loading the settings");
    return service;
}

void resolve(ForgeService& service, benchmark::State& state) {
    auto resolved = resolve_forge_client(service, ForgeKind::Gitlab);
    if (!resolved) state.SkipWithError(app_error_message(resolved.error()).c_str());
    benchmark::DoNotOptimize(resolved);
}

void BM_Cached(benchmark::State& state) {
    auto service = loaded_service();
    resolve(*service, state);
    for (auto _ : state) resolve(*service, state);
}

void BM_First(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // A new start of the program: settings loaded, nothing of the secret cached.
        auto service = loaded_service();
        state.ResumeTiming();
        resolve(*service, state);
    }
}

}  // namespace

int main(int argc, char** argv) {
    bench::run_inside_test_keyring(argc, argv);
    fixtures::TempDir dir;
    g_dir = &dir;
    g_store = fixtures::unique_secret_service("bench");
    if (!change_forge_settings(*loaded_service(), [](StoredSettings& s) {
            s.gitlab = StoredGitLab{"Ada", CredentialMethod::ApiToken};
        }))
        bench::fail("writing the settings");
    if (!secret_store_set(g_store, "gitlab", "glpat-0123456789abcdefghij"))
        bench::fail("storing the token");

    bench::add_benchmark("resolution_from_cache", BM_Cached, 20000);
    bench::add_benchmark("resolution_first", BM_First, 50);
    bench::FigureReporter reporter;
    bench::run_benchmarks(argc, argv, reporter);
    const double cached = reporter.ms("resolution_from_cache");
    const double first = reporter.ms("resolution_first");
    bench::print_figure("API-token resolution from the secret cache", cached, first,
                        bench::Precision{4, 5}, "first resolution, a Secret Service read");
    if (cached > 0) std::printf("the first resolution takes %.0f times as long\n", first / cached);
    (void)secret_store_delete(g_store, "gitlab");
    return 0;
}
