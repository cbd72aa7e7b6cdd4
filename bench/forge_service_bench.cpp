// The hosted-repository commands through the harness against a local fake forge, each against
// libcurl alone making the same requests on one reused handle in the same run:
// - pull_requests on 200 open GitHub pull requests (2 pages, 20 review requests, 1 pipelines
//   request);
// - workspace_members on 1000 Bitbucket members (the account, then 10 pages);
// and the member ordering (lower case, stable sort, neighbour de-duplication) of 100k synthetic
// members against std::stable_sort of the same members by names lowered beforehand. Where the
// time goes: the same requests by the forge HTTP client in process, libcurl alone in a process
// of its own (the harness's requests cross between two processes, the peer's do not), each
// command run in process and in a process of its own (so that what crossing processes costs the
// command, and what the harness adds per call, show), and recent_pipelines on
// a repository without pipelines (one request, an empty list), the harness's fixed cost per forge
// command. Each figure runs ours and its peer in turn, each run the mean of several calls after
// a warm-up.
// Needs a secret store: outside one, the program runs itself again inside a private D-Bus
// session with a throwaway gnome-keyring (scripts/with-keyring).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/heap.hpp"
#include "core/subprocess.hpp"
#include "core/text.hpp"
#include "forge/forge_service.hpp"
#include "forge/http_client.hpp"
#include "forge/secret_store.hpp"
#include "forge/service_commands.hpp"
#include "forge/settings_cache.hpp"
#include "support/bench_support.hpp"
#include "support/fake_http_server.hpp"
#include "support/fixtures.hpp"
#include "support/keyring.hpp"

using namespace wrenlock;

namespace {

constexpr int kCalls = 40;
constexpr int kRounds = 7;
const std::string kRepository = "/repos/octo/app";
const std::string kNoRuns = "/repos/octo/quiet/actions/runs?per_page=50";

std::vector<std::string> github_targets() {
    std::vector<std::string> out;
    for (int page = 1; page <= 2; ++page)
        out.push_back(kRepository +
                      "/pulls?state=open&sort=updated&direction=desc&per_page=100&page=" +
                      std::to_string(page));
    for (int n = 1; n <= 20; ++n)
        out.push_back(kRepository + "/pulls/" + std::to_string(n) + "/reviews?per_page=100&page=1");
    out.push_back(kRepository + "/actions/runs?per_page=50");
    return out;
}

std::string member_page(int page) {
    return "/bitbucket/workspaces/team/members?pagelen=100" +
           (page == 1 ? std::string() : "&page=" + std::to_string(page));
}

std::vector<std::string> bitbucket_targets() {
    std::vector<std::string> out{"/bitbucket/user"};
    for (int page = 1; page <= 10; ++page) out.push_back(member_page(page));
    return out;
}

std::string uuid(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08x-0000-4000-8000-%012x}", n, n);
    return text;
}

void script_forges(fixtures::FakeHttpServer& server) {
    for (int page = 1; page <= 2; ++page) {
        Json pulls = Json::array();
        for (int i = 0; i < 100; ++i) {
            const int n = (page - 1) * 100 + i + 1;
            pulls.push_back({{"number", n},
                             {"title", "Pull request " + std::to_string(n)},
                             {"head", {{"ref", "feature-" + std::to_string(n % 40)}}},
                             {"base", {{"ref", "main"}}},
                             {"user", {{"login", "dev" + std::to_string(n % 7)}}},
                             {"html_url", "https://github.com/octo/app/pull/" + std::to_string(n)},
                             {"created_at", "2024-05-01T09:00:00Z"},
                             {"requested_reviewers", Json::array({{{"login", "bob"}}})}});
        }
        server.on("GET", github_targets()[page - 1], fixtures::ScriptedResponse::json(200, pulls));
    }
    for (int n = 1; n <= 20; ++n)
        server.on("GET", github_targets()[1 + n],
                  fixtures::ScriptedResponse::json(
                      200, Json::array({{{"user", {{"login", "carl"}}}, {"state", "APPROVED"}}})));
    Json runs = Json::array();
    for (int i = 0; i < 50; ++i)
        runs.push_back(
            {{"id", 1000 - i},
             {"run_number", 500 - i},
             {"name", "CI"},
             {"head_branch", "feature-" + std::to_string(i)},
             {"status", "completed"},
             {"conclusion", i % 3 ? "success" : "failure"},
             {"html_url", "https://github.com/octo/app/actions/runs/" + std::to_string(1000 - i)}});
    server.on("GET", github_targets().back(),
              fixtures::ScriptedResponse::json(200, {{"workflow_runs", runs}}));
    server.on("GET", kNoRuns,
              fixtures::ScriptedResponse::json(200, {{"workflow_runs", Json::array()}}));

    server.on("GET", "/bitbucket/user", fixtures::ScriptedResponse::json(200, {{"uuid", uuid(0)}}));
    for (int page = 1; page <= 10; ++page) {
        Json values = Json::array();
        for (int i = 0; i < 100; ++i) {
            const int n = (page - 1) * 100 + i;
            values.push_back({{"user",
                               {{"uuid", uuid(n)},
                                {"display_name", "Membre " + std::to_string((n * 7919) % 1000)}}}});
        }
        Json body = {{"values", values}};
        if (page < 10) body["next"] = server.url(member_page(page + 1));
        server.on("GET", member_page(page), fixtures::ScriptedResponse::json(200, body));
    }
}

// The same requests on one libcurl handle (connections reused), bodies read into memory: a
// warm-up sequence, then kCalls sequences, whose mean is returned.
double curl_run(const std::string& base, const std::vector<std::string>& targets,
                const std::string& authorization) {
    CURL* curl = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, ("Authorization: " + authorization).c_str());
    headers = curl_slist_append(headers, "Accept: application/json");
    std::string body;
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
            static_cast<std::string*>(out)->append(data, size * count);
            return size * count;
        });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    const auto once = [&] {
        for (const auto& target : targets) {
            body.clear();
            const std::string url = base + target;
            curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
            if (curl_easy_perform(curl) != CURLE_OK || body.empty()) bench::fail("curl " + url);
        }
    };
    once();
    const double ms = bench::time_ms([&] {
                          for (int i = 0; i < kCalls; ++i) once();
                      }) /
                      kCalls;
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return ms;
}

// curl_run in a process of its own (this program, started again), against the forge in this
// one, as the harness's requests are: what crossing between two processes costs libcurl alone.
double curl_own_process_run(const fixtures::FakeHttpServer& server,
                            const std::vector<std::string>& targets,
                            const std::string& authorization) {
    ProcessLaunch child;
    child.program = std::filesystem::read_symlink("/proc/self/exe").string();
    child.args = {"--curl-run", server.base(), authorization};
    child.args.insert(child.args.end(), targets.begin(), targets.end());
    ProcessIo io;
    auto result = run_process(child, io);
    if (!result || !result->success()) bench::fail("curl_run in a process of its own");
    return std::strtod(result->out.c_str(), nullptr);
}

// One run through the harness: `wrenlock-invoke --batch` with a warm-up call (which also reads
// the secret from the store) and then kCalls calls; the time from the warm-up's answer line to
// the last answer line as they reach this process, per call: the lines read, parsed and
// dispatched, the hops to the task thread and back, the answers written and carried over the
// pipe, without the process's start and exit. (The answers' own "ms" are whole milliseconds.)
double harness_run(const std::string& command, const Json& args, const fixtures::EnvPairs& env) {
    const std::string line = dump_json(Json{{"command", command}, {"args", args}}) + "\n";
    std::string input;
    for (int i = 0; i <= kCalls; ++i) input += line;
    using Clock = std::chrono::steady_clock;
    Clock::time_point warm, last;
    int answers = 0, timed = 0;
    ProcessLaunch child;
    child.program = fixtures::invoke_path();
    child.args = {"--batch"};
    child.set_env = env;
    ProcessIo io;
    io.stdin_data = input;
    // The answers are checked as they come and not kept: this process also runs the fake forge,
    // which a copy of every answer would slow down.
    io.capture_stdout = false;
    std::string head;  // the start of the answer being read
    bool failed = false;
    io.on_stdout = [&](std::string_view chunk) {
        const auto now = Clock::now();
        const auto before = answers;
        for (std::size_t end; !chunk.empty(); chunk.remove_prefix(end + 1)) {
            end = chunk.find('\n');
            if (head.size() < 5)
                head += chunk.substr(0, std::min<std::size_t>(5 - head.size(), end));
            if (end == std::string_view::npos) break;
            failed = failed || head != "{\"ok\"";
            head.clear();
            ++answers;
        }
        // A late read may bring the warm-up's answer with later ones: those are not counted.
        if (before == 0 && answers > 0) {
            warm = now;
            timed = kCalls + 1 - answers;
        }
        last = now;
    };
    auto result = run_process(child, io);
    if (!result || !result->success())
        bench::fail("wrenlock-invoke --batch failed: " + (result ? result->err : std::string()));
    if (answers != kCalls + 1 || failed) bench::fail(command + ": an answer is no success");
    if (timed == 0) bench::fail("wrenlock-invoke --batch: every answer read at once");
    return std::chrono::duration<double, std::milli>(last - warm).count() / timed;
}

// Ours and libcurl alone in turn, kRounds runs each (each returns its mean per call), so that a
// change of the machine's load falls on both sides alike; medians compared, each side's spread
// shown under them.
void in_turn_figure(const std::string& what, const std::function<double()>& ours_run,
                    const std::function<double()>& peer_run, bench::Precision precision = {},
                    const std::string& peer_note = "libcurl alone, same requests") {
    std::vector<double> ours, peer;
    for (int i = 0; i < kRounds; ++i) {
        ours.push_back(ours_run());
        peer.push_back(peer_run());
    }
    bench::print_figure(what, bench::median(ours), bench::median(peer), precision, peer_note);
    std::printf("    %d runs in turn: ours %.3f-%.3f ms, peer %.3f-%.3f ms\n", kRounds,
                *std::ranges::min_element(ours), *std::ranges::max_element(ours),
                *std::ranges::min_element(peer), *std::ranges::max_element(peer));
    std::fflush(stdout);
}

// Where the time goes: the same requests sent by the forge HTTP client in this process, bodies
// kept and not read, so that the harness figure less this one is the reading, ordering and
// writing of the answer and the call's own frame. With `read`, each body is also read as a
// document, as every page must be before the next one can be named: what any reader of these
// answers does on top of libcurl's work, before taking a single field.
double http_client_run(const fixtures::FakeHttpServer& server,
                       const std::vector<std::string>& targets, const std::string& authorization,
                       bool read = false) {
    const ForgeHttpClient client = build_http_agent();
    const auto once = [&] {
        for (const auto& target : targets) {
            HttpRequest request;
            request.url = server.url(target);
            request.headers = {{"Authorization", authorization}, {"Accept", "application/json"}};
            auto answer = client.send(request);
            if (!answer || answer->body.empty()) bench::fail("forge HTTP client " + target);
            if (read) {
                auto document = JsonDocument::read(std::move(answer->body));
                if (!document) bench::fail("reading " + target);
                benchmark::DoNotOptimize(document);
            }
        }
    };
    once();
    return bench::time_ms([&] {
               for (int i = 0; i < kCalls; ++i) once();
           }) /
           kCalls;
}

// The command itself on this thread, its answer written as text: the harness figure less this
// one is what the harness adds per call (the line read and parsed, the hop to a task thread and
// back, the answer line written).
template <class Operation>
double command_in_process_run(ForgeService& service, Operation operation,
                              const ForgeTarget& target) {
    const auto once = [&] {
        auto answer = operation(service_resolver(service), target);
        if (!answer) bench::fail("the command in process");
        if constexpr (std::is_same_v<std::decay_t<decltype(*answer)>, std::string>) {
            benchmark::DoNotOptimize(*answer);
        } else {
            auto text = json_record_text(*answer);
            benchmark::DoNotOptimize(text);
        }
    };
    once();
    return bench::time_ms([&] {
               for (int i = 0; i < kCalls; ++i) once();
           }) /
           kCalls;
}

// The service environment of the clients in this process and in the one below.
EnvironmentMap service_environment(const std::string& store, const std::string& base) {
    return {{"SECRET_SERVICE", store},
            {"GITHUB_API_URL", base},
            {"BITBUCKET_API_URL", base + "/bitbucket"}};
}

// forge_service_bench --command-run STORE CONFIG BASE pulls|members: the command run in process
// as command_in_process_run does, its mean printed, in a process started as the back end's are.
int command_run_main(char** argv) {
    settle_heap_thresholds();  // as the back end's processes do
    ForgeService service(service_environment(argv[2], argv[4]), argv[3], ForgeBuildSettings{});
    const double ms =
        std::string_view(argv[5]) == "pulls"
            ? command_in_process_run(service, hosted::pull_requests,
                                     ForgeTarget{ForgeKind::Github, "octo", "app"})
            : command_in_process_run(service, hosted::workspace_members_text,
                                     ForgeTarget{ForgeKind::Bitbucket, "team", "app"});
    std::printf("%.6f\n", ms);
    return 0;
}

// command_in_process_run in a process of its own, on the same configuration and store, against
// the forge in this one: the harness figure less this one is what the harness itself adds (the
// lines, the table, the hand-overs), this one less the command in this process what crossing
// between the two processes costs the command.
double command_own_process_run(const std::string& store, const std::string& config,
                               const fixtures::FakeHttpServer& server, const char* which) {
    ProcessLaunch child;
    child.program = std::filesystem::read_symlink("/proc/self/exe").string();
    child.args = {"--command-run", store, config, server.base(), which};
    ProcessIo io;
    auto result = run_process(child, io);
    if (!result || !result->success()) bench::fail("the command in a process of its own");
    return std::strtod(result->out.c_str(), nullptr);
}

// 100k members with names of a few shapes (ASCII, accented, capitals) and some repeated ids.
std::vector<ForgeMember> synthetic_members() {
    std::mt19937 random(42);
    const char* stems[] = {"alice", "Bob", "élodie", "Zoé", "marc", "İlker", "Ángel", "chen"};
    std::vector<ForgeMember> members;
    for (int i = 0; i < 100000; ++i) {
        const int id = static_cast<int>(random() % 90000);
        members.push_back(
            {uuid(id), std::string(stems[random() % 8]) + " " + std::to_string(random() % 100000)});
    }
    return members;
}

const std::vector<ForgeMember>& members_input() {
    static const auto members = synthetic_members();
    return members;
}

// Member ordering and its peer, each a mean of kOrderCalls calls on a fresh copy of the input
// made outside the timing; each call's result is kept until its time is taken, so neither side
// counts freeing its result. Both sides run in turn (in_turn_figure), so that neither finds the
// heap grown, or the machine quieter, for it by the other.
constexpr int kOrderCalls = 5;

double member_order_run() {
    double ms = 0;
    for (int i = 0; i < kOrderCalls; ++i) {
        auto members = members_input();
        std::vector<ForgeMember> ordered;
        ms += bench::time_ms([&] { ordered = by_member_name(std::move(members)); });
        benchmark::DoNotOptimize(ordered);
    }
    return ms / kOrderCalls;
}

// The same members already carrying their lowered names, sorted by them: what the ordering costs
// without the lowering and the de-duplication.
struct PreLowered {
    std::string key;
    ForgeMember member;
};

const std::vector<PreLowered>& pre_lowered_input() {
    static const auto lowered = [] {
        std::vector<PreLowered> out;
        for (const auto& member : members_input())
            out.push_back({to_lower_unicode(member.name), member});
        return out;
    }();
    return lowered;
}

double sort_pre_lowered_run() {
    double ms = 0;
    for (int i = 0; i < kOrderCalls; ++i) {
        auto keyed = pre_lowered_input();
        ms += bench::time_ms(
            [&] { std::ranges::stable_sort(keyed, std::less<>{}, &PreLowered::key); });
        benchmark::DoNotOptimize(keyed);
    }
    return ms / kOrderCalls;
}

}  // namespace

int main(int argc, char** argv) {
    // forge_service_bench --curl-run BASE AUTHORIZATION TARGET...: curl_run's mean, printed.
    if (argc >= 4 && std::string_view(argv[1]) == "--curl-run") {
        std::printf("%.6f\n",
                    curl_run(argv[2], std::vector<std::string>(argv + 4, argv + argc), argv[3]));
        return 0;
    }
    if (argc == 6 && std::string_view(argv[1]) == "--command-run") return command_run_main(argv);
    bench::run_inside_test_keyring(argc, argv);
    fixtures::FakeHttpServer server;
    script_forges(server);
    fixtures::TempDir config;
    const std::string store = fixtures::unique_secret_service("bench-hosted");
    const fixtures::EnvPairs env = {{"CONFIG_DIR", config.path().string()},
                                    {"SECRET_SERVICE", store},
                                    {"GITHUB_API_URL", server.base()},
                                    {"BITBUCKET_API_URL", server.base() + "/bitbucket"}};
    {
        ForgeService service(EnvironmentMap{{"SECRET_SERVICE", store}}, config.path(),
                             ForgeBuildSettings{});
        if (!change_forge_settings(service, [](StoredSettings& s) {
                s.github = StoredGitLab{"octo", CredentialMethod::ApiToken};
                s.bitbucket = StoredBitbucket{"ada@example.com", "Ada", CredentialMethod::ApiToken};
            }))
            bench::fail("writing the settings");
        if (!secret_store_set(store, "github", "ghp_bench") ||
            !secret_store_set(store, "bitbucket", "bb_bench"))
            bench::fail("storing the tokens");
    }

    // The same clients in this process, on the same configuration and secrets.
    ForgeService in_process(service_environment(store, server.base()), config.path(),
                            ForgeBuildSettings{});

    const std::string bearer = "Bearer ghp_bench";
    const std::string basic = basic_authorization("ada@example.com", "bb_bench");
    const Json quiet = {{"forge", "github"}, {"workspace", "octo"}, {"slug", "quiet"}};
    const Json app = {{"forge", "github"}, {"workspace", "octo"}, {"slug", "app"}};
    const Json team = {{"forge", "bitbucket"}, {"workspace", "team"}, {"slug", "app"}};
    const auto curl = [&](const std::vector<std::string>& targets, const std::string& auth) {
        return [&server, targets, auth] { return curl_run(server.base(), targets, auth); };
    };
    const auto curl_own_process = [&](const std::vector<std::string>& targets,
                                      const std::string& auth) {
        return [&server, targets, auth] { return curl_own_process_run(server, targets, auth); };
    };

    in_turn_figure("recent_pipelines, no pipeline (1 request), harness",
                   [&] { return harness_run("recent_pipelines", quiet, env); },
                   curl({kNoRuns}, bearer), {.ms = 3});
    in_turn_figure("  the command in process",
                   [&] {
                       return command_in_process_run(
                           in_process, hosted::recent_pipelines,
                           ForgeTarget{ForgeKind::Github, "octo", "quiet"});
                   },
                   curl({kNoRuns}, bearer), {.ms = 3});

    in_turn_figure(
        "pull_requests, 200 GitHub pull requests (23 requests), harness",
        [&] { return harness_run("pull_requests", app, env); }, curl(github_targets(), bearer));
    in_turn_figure(
        "  of which the 23 requests by the forge HTTP client in process",
        [&] { return http_client_run(server, github_targets(), bearer); },
        curl(github_targets(), bearer));
    in_turn_figure(
        "  the 23 requests and their documents read, by the forge HTTP client in process",
        [&] { return http_client_run(server, github_targets(), bearer, true); },
        curl(github_targets(), bearer));
    in_turn_figure("  libcurl alone in a process of its own, as the harness's requests are",
                   curl_own_process(github_targets(), bearer), curl(github_targets(), bearer));
    in_turn_figure(
        "  the command in process",
        [&] {
            return command_in_process_run(in_process, hosted::pull_requests,
                                          ForgeTarget{ForgeKind::Github, "octo", "app"});
        },
        curl(github_targets(), bearer));

    in_turn_figure(
        "  the command in a process of its own",
        [&] { return command_own_process_run(store, config.path().string(), server, "pulls"); },
        curl(github_targets(), bearer));

    in_turn_figure(
        "workspace_members, 1000 Bitbucket members (11 requests), harness",
        [&] { return harness_run("workspace_members", team, env); },
        curl(bitbucket_targets(), basic));
    in_turn_figure(
        "  of which the 11 requests by the forge HTTP client in process",
        [&] { return http_client_run(server, bitbucket_targets(), basic); },
        curl(bitbucket_targets(), basic));
    in_turn_figure(
        "  the 11 requests and their documents read, by the forge HTTP client in process",
        [&] { return http_client_run(server, bitbucket_targets(), basic, true); },
        curl(bitbucket_targets(), basic));
    in_turn_figure("  libcurl alone in a process of its own, as the harness's requests are",
                   curl_own_process(bitbucket_targets(), basic), curl(bitbucket_targets(), basic));
    in_turn_figure(
        "  the command in process",
        [&] {
            return command_in_process_run(in_process, hosted::workspace_members_text,
                                          ForgeTarget{ForgeKind::Bitbucket, "team", "app"});
        },
        curl(bitbucket_targets(), basic));

    in_turn_figure(
        "  the command in a process of its own",
        [&] { return command_own_process_run(store, config.path().string(), server, "members"); },
        curl(bitbucket_targets(), basic));

    // A warm-up call of each first: the input made, the heap grown to its size.
    member_order_run();
    sort_pre_lowered_run();
    in_turn_figure("member order of 100k members", member_order_run, sort_pre_lowered_run, {},
                   "std::stable_sort of pre-lowered keys");
    (void)secret_store_delete(store, "github");
    (void)secret_store_delete(store, "bitbucket");
    return 0;
}
