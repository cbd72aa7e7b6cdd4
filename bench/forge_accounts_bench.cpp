// The account reads that page through a forge: hosted_repositories of 2000 GitHub repositories
// (20 pages), of Bitbucket with 5 workspaces of 400 repositories, and jira_projects over 20
// pages, all on a fake service on 127.0.0.1. Ours is what each command does for its caller: the
// listing read and its answer's text written. The peer is libcurl alone, one handle reusing its
// connection, making the very requests ours made (targets and headers) and keeping the bodies.
// Ours is timed twice: the first call of a new process (the token read from the Secret Service)
// and a later call, the secret cached. Needs a secret store: outside one, the program runs
// itself again inside a private D-Bus session with a throwaway gnome-keyring.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fmt/format.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "forge/forge_service.hpp"
#include "forge/hosted_repositories.hpp"
#include "forge/jira_account.hpp"
#include "forge/secret_store.hpp"
#include "forge/settings_cache.hpp"
#include "support/bench_support.hpp"
#include "support/fake_http_server.hpp"
#include "support/fixtures.hpp"
#include "support/keyring.hpp"

using namespace wrenlock;

namespace {

// Both point at locals of main, which must be set before the first new_service call and must
// outlive all benchmarks.
fixtures::TempDir* g_dir = nullptr;
fixtures::FakeHttpServer* g_server = nullptr;
std::string g_store;

// Every service shares the same directory and secret store, so settings saved through one are
// found by the next, while whatever a service holds in memory starts empty. That lets a new
// service stand for a new process. Jira has no variable here: its address comes from the stored
// settings.
std::unique_ptr<ForgeService> new_service() {
    return std::make_unique<ForgeService>(
        EnvironmentMap{{"SECRET_SERVICE", g_store},
                       {"GITHUB_API_URL", g_server->base() + "/gh"},
                       {"BITBUCKET_API_URL", g_server->base() + "/bb"}},
        g_dir->path(), ForgeBuildSettings{});
}

// The parameter itself, not one whose name ends with it ("page" is not "per_page").
int query_number(const std::string& target, const std::string& name) {
    // Requiring the separator in front of the name is what rejects longer names. In
    // "?per_page=100&page=3" the search for "?page=" fails and "&page=" matches.
    for (const char before : {'?', '&'}) {
        const auto at = target.find(before + name + "=");
        // The 2 skips the separator and the equals sign, and atoi stops at the next "&". A missing
        // parameter gives 0, which callers use as "first page" or "start at zero".
        if (at != std::string::npos) return std::atoi(target.c_str() + at + name.size() + 2);
    }
    return 0;
}

// Page 1 holds ids 0 to 99 and page 20 holds 1900 to 1999. Every page is full and nothing in the
// answer marks the last one, so the reader decides where to stop. The day in pushed_at is 28 minus
// the page, from 27 down to 8 over 20 pages, which keeps the dates valid and the newest first.
Json github_page(int page) {
    Json items = Json::array();
    for (int i = (page - 1) * 100; i < page * 100; ++i) {
        const std::string name = fmt::format("repository-{}", i);
        items.push_back({{"id", i},
                         {"name", name},
                         {"full_name", "octo/" + name},
                         {"owner", {{"login", "octo"}, {"id", 1}}},
                         {"private", i % 3 == 0},
                         {"description", "A repository of the benchmark"},
                         {"pushed_at", fmt::format("2024-03-{:02}T10:00:00Z", 28 - page)},
                         {"clone_url", "https://github.example/octo/" + name + ".git"},
                         {"ssh_url", "git@github.example:octo/" + name + ".git"},
                         {"archived", false}});
    }
    return items;
}

Json bitbucket_page(const std::string& workspace, int page, bool last) {
    Json values = Json::array();
    for (int i = (page - 1) * 100; i < page * 100; ++i) {
        const std::string slug = fmt::format("repo-{}", i);
        values.push_back(
            {{"full_name", workspace + "/" + slug},
             {"name", slug},
             {"is_private", true},
             {"updated_on", fmt::format("2024-{:02}-01T00:00:00+00:00", 1 + i % 12)},
             {"project", {{"name", "Project"}}},
             {"links",
              {{"clone",
                Json::array({{{"name", "https"},
                              {"href", "https://bitbucket.example/" + workspace + "/" + slug}},
                             {{"name", "ssh"},
                              {"href", "git@bitbucket.example:" + workspace + "/" + slug}}})}}}});
    }
    Json answer{{"values", values}, {"pagelen", 100}};
    // The last page is marked by leaving "next" out. On the others the link leads back to this
    // server under the same /bb prefix, so following it reaches build_answer again with the page
    // number raised by one.
    if (!last) {
        answer["next"] = g_server->url(
            fmt::format("/bb/repositories/{}?role=member&sort=-updated_on&pagelen=100&page={}",
                        workspace, page + 1));
    }
    return answer;
}

Json jira_page(int start) {
    Json values = Json::array();
    for (int i = start; i < start + 100; ++i)
        values.push_back({{"id", std::to_string(10000 + i)},
                          {"key", fmt::format("P{}", i)},
                          {"name", fmt::format("Project {}", i)},
                          {"projectTypeKey", "software"}});
    // The page starting at 1900 is the last, since 1900 + 100 reaches 2000; with 100 projects a
    // page that makes 20 requests.
    return {{"startAt", start},
            {"maxResults", 100},
            {"total", 2000},
            {"isLast", start + 100 >= 2000},
            {"values", values}};
}

// Routes on the target alone. The paths begin with the prefixes that new_service puts in the API
// addresses, except Jira's, whose site is the bare server address.
fixtures::ScriptedResponse build_answer(const fixtures::RecordedRequest& r) {
    const std::string& t = r.target;
    if (t.starts_with("/gh/user/repos?"))
        return fixtures::ScriptedResponse::json(200, github_page(query_number(t, "page")));
    if (t == "/bb/user/workspaces?pagelen=100") {
        Json values = Json::array();
        for (int i = 0; i < 5; ++i)
            values.push_back({{"workspace", {{"slug", fmt::format("team-{}", i)}}}});
        return fixtures::ScriptedResponse::json(200, {{"values", values}});
    }
    if (t.starts_with("/bb/repositories/")) {
        // 17 is the length of "/bb/repositories/". In "/bb/repositories/team-3?role=member" the
        // question mark is at 23, so the 6 characters "team-3" are taken.
        const std::string workspace = t.substr(17, t.find('?') - 17);
        // A request without a page number reads as 0 and is raised to 1. Page 4 ends each
        // workspace, giving 5 x 4 x 100 = 2000 repositories.
        const int page = std::max(1, query_number(t, "page"));
        return fixtures::ScriptedResponse::json(200, bitbucket_page(workspace, page, page == 4));
    }
    if (t.starts_with("/rest/api/3/project/search"))
        return fixtures::ScriptedResponse::json(200, jira_page(query_number(t, "startAt")));
    // An unexpected target gets an empty body, which curl_all treats as a failure.
    return fixtures::ScriptedResponse::empty(404);
}

// Each answer is built once, so that the fake's own work weighs the least on both sides.
fixtures::ScriptedResponse answer(const fixtures::RecordedRequest& r) {
    // The lock is held while an answer is built, so two requests for the same new target cannot
    // both build it, and the copy returned is made before it is released. The target is the only
    // key, so an answer must not come to depend on the headers or the method.
    static std::mutex mutex;
    static std::map<std::string, fixtures::ScriptedResponse> built;
    std::lock_guard lock(mutex);
    auto found = built.find(r.target);
    if (found == built.end()) found = built.emplace(r.target, build_answer(r)).first;
    return found->second;
}

enum class Read { Github, Bitbucket, Jira };

// Reports only whether the read succeeded; the text is written, as it would be for a caller, and
// then dropped.
bool read_once(ForgeService& service, Read read) {
    switch (read) {
        case Read::Github:
            return hosted_repositories_text(service, ForgeKind::Github).has_value();
        case Read::Bitbucket:
            return hosted_repositories_text(service, ForgeKind::Bitbucket).has_value();
        case Read::Jira:
            return jira_projects_text(service).has_value();
    }
    return false;
}

// The requests of one read, as sent.
std::vector<fixtures::RecordedRequest> requests_of(Read read) {
    // The server's log only grows, so the requests of this read are those after the count taken
    // before it. Nothing else may talk to the server meanwhile, or its requests would be replayed
    // as well. A new service is used so that nothing kept from an earlier read can shorten the
    // list.
    const auto before = g_server->request_count();
    if (!read_once(*new_service(), read)) bench::fail("the read");
    auto all = g_server->requests();
    return {all.begin() + static_cast<long>(before), all.end()};
}

// libcurl may deliver one body in several pieces, so each is appended. Returning anything but the
// full byte count would make it abort the transfer.
size_t keep_body(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

void curl_all(CURL* curl, const std::vector<fixtures::RecordedRequest>& requests) {
    for (const auto& request : requests) {
        std::string body;
        curl_slist* headers = nullptr;
        // Only these two headers are replayed, and one that the recorded request lacks is left
        // out. curl_slist_append copies the string and returns the head of the list, starting a
        // new one from null.
        for (const char* name : {"Authorization", "Accept"}) {
            if (auto value = request.header(name))
                headers = curl_slist_append(headers, fmt::format("{}: {}", name, *value).c_str());
        }
        const std::string url = g_server->url(request.target);
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        // libcurl copies the URL but not the header list, so the list must stay alive until
        // curl_easy_perform returns. The handle then still refers to the freed list and the old
        // body until the next request sets both again, so every transfer on this handle has to set
        // them first.
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep_body);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        const CURLcode code = curl_easy_perform(curl);
        curl_slist_free_all(headers);
        // An HTTP error status still counts as CURLE_OK here, because CURLOPT_FAILONERROR is not
        // set; the test for an empty body is what catches the fake's 404.
        if (code != CURLE_OK || body.empty()) bench::fail("the libcurl peer");
        benchmark::DoNotOptimize(body);
    }
}

template <Read R>
void BM_Later(benchmark::State& state) {
    // One service lives through the whole loop, and its first read happens before timing starts,
    // so the iterations measure reads with the secret already cached.
    auto service = new_service();
    if (!read_once(*service, R)) bench::fail("the first read");
    for (auto _ : state)
        if (!read_once(*service, R)) state.SkipWithError("read failed");
}

template <Read R>
void BM_First(benchmark::State& state) {
    for (auto _ : state) {
        // Building the service is kept out of the time, but its first read is not, so the token
        // lookup is paid in every iteration.
        state.PauseTiming();
        auto service = new_service();
        state.ResumeTiming();
        if (!read_once(*service, R)) state.SkipWithError("read failed");
    }
}

template <Read R>
void BM_Curl(benchmark::State& state) {
    // Recorded once, before the loop, so that neither our own read nor the log copy is part of the
    // peer's time.
    const auto requests = requests_of(R);
    CURL* curl = curl_easy_init();
    curl_all(curl, requests);  // the connection made, as ours reuses one
    for (auto _ : state) curl_all(curl, requests);
    curl_easy_cleanup(curl);
}

}  // namespace

int main(int argc, char** argv) {
    // Comes before everything else because the work below needs the secret store this call
    // provides.
    bench::run_inside_test_keyring(argc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // Locals of main, so they outlive every service and benchmark that reaches them through the
    // globals. The server is declared second and is therefore destroyed before the directory.
    fixtures::TempDir dir;
    g_dir = &dir;
    fixtures::FakeHttpServer server;
    g_server = &server;
    // The predicate accepts every request, which leaves all routing to build_answer.
    server.on_match([](const fixtures::RecordedRequest&) { return true; }, answer);
    // A service name of its own keeps these tokens apart from other entries in the same store.
    g_store = fixtures::unique_secret_service("bench-accounts");
    const std::string site = server.base();
    // The settings hold the account and the kind of credential, while the token itself goes to the
    // secret store below. Both must be in place before the first read. The service used for
    // writing is temporary; later ones find the settings through the shared directory.
    if (!change_forge_settings(*new_service(), [&](StoredSettings& s) {
            s.github = StoredGitLab{"octo", CredentialMethod::ApiToken};
            s.bitbucket = StoredBitbucket{"ada@example.com", "Ada", CredentialMethod::ApiToken};
            s.jira = StoredJira{site, std::nullopt, "ada@example.com", "Ada",
                                CredentialMethod::ApiToken};
        }))
        bench::fail("writing the settings");
    for (const char* name : {"github", "bitbucket", "jira"})
        if (!secret_store_set(g_store, name, std::string(name) + "-token-0123456789abcdef"))
            bench::fail("storing a token");

    // Each name is a listing followed by _later, _first or _curl; the figures below put the names
    // together again from those parts, so a renamed benchmark has to be changed there too.
    bench::add_benchmark("github_later", BM_Later<Read::Github>, 20);
    bench::add_benchmark("github_first", BM_First<Read::Github>, 10);
    bench::add_benchmark("github_curl", BM_Curl<Read::Github>, 20);
    bench::add_benchmark("bitbucket_later", BM_Later<Read::Bitbucket>, 20);
    bench::add_benchmark("bitbucket_first", BM_First<Read::Bitbucket>, 10);
    bench::add_benchmark("bitbucket_curl", BM_Curl<Read::Bitbucket>, 20);
    bench::add_benchmark("jira_later", BM_Later<Read::Jira>, 20);
    bench::add_benchmark("jira_first", BM_First<Read::Jira>, 10);
    bench::add_benchmark("jira_curl", BM_Curl<Read::Jira>, 20);
    bench::FigureReporter reporter;
    bench::run_benchmarks(argc, argv, reporter);
    const std::pair<const char*, const char*> figures[] = {
        {"github", "hosted_repositories, 2000 GitHub repositories in 20 pages"},
        {"bitbucket", "hosted_repositories, Bitbucket, 5 workspaces of 400 repositories"},
        {"jira", "jira_projects, 20 pages of 100"},
    };
    for (const auto& [name, what] : figures) {
        // Both of our figures are set against this one time, as the requests are the same whether
        // or not the secret was cached.
        const double peer = reporter.ms(std::string(name) + "_curl");
        bench::print_figure(std::string(what) + ", secret cached",
                            reporter.ms(std::string(name) + "_later"), peer, {},
                            "libcurl, the same requests");
        bench::print_figure(std::string(what) + ", first call of a process",
                            reporter.ms(std::string(name) + "_first"), peer, {},
                            "libcurl, the same requests");
    }
    // The same reads, ours (secret cached) and the peer's one after the other round by round:
    // the load of a shared machine falls on both sides alike.
    const std::pair<Read, const char*> reads[] = {{Read::Github, figures[0].second},
                                                  {Read::Bitbucket, figures[1].second},
                                                  {Read::Jira, figures[2].second}};
    // Each listing repeats the setup of BM_Later and BM_Curl: one read to fill the service's
    // cache, then one pass over the recorded requests to open the peer's connection. Neither is
    // timed.
    for (const auto& [read, what] : reads) {
        auto service = new_service();
        if (!read_once(*service, read)) bench::fail("the first read");
        const auto requests = requests_of(read);
        CURL* curl = curl_easy_init();
        curl_all(curl, requests);
        // The init-capture turns the structured binding into an ordinary variable, which a lambda
        // can capture portably.
        bench::paired_figure(
            std::string(what) + ", secret cached, in turn", 31,
            [&, read = read] { return read_once(*service, read); },
            [&] {
                curl_all(curl, requests);
                // curl_all returns nothing and reports its own failures through bench::fail, so
                // reaching this line means success.
                return true;
            },
            "libcurl, the same requests");
        curl_easy_cleanup(curl);
    }
    // The tokens are removed whatever the figures were, and a failed removal is ignored because
    // nothing after it depends on the result.
    for (const char* name : {"github", "bitbucket", "jira"})
        (void)secret_store_delete(g_store, name);
    // Has to follow the cleanup of every curl handle, the last of which closes with the loop
    // above.
    curl_global_cleanup();
    return 0;
}
