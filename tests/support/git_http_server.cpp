/*
 * Serves bare repositories over HTTP on the loopback address by running lighttpd with git's own
 * http-backend as a CGI program. The constructor lays out a temporary folder, then tries ports
 * until a server process accepts connections. Repositories are then cloned into that folder under
 * a name, and the same name yields their URL. Names below "private/" need the fixed user and
 * password; others are open to reads and pushes. One child process is held in pid_, and stopping
 * waits for it to exit.
 */
#include "support/git_http_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace wrenlock::fixtures {

namespace {

// Binding to port 0 lets the kernel choose, and getsockname tells which port it was. The port is
// free again once the socket closes, so another process can take it before the server does; the
// constructor's retries cover that. Returns 0 on failure, which start() turns down.
int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

// True for whatever listens on the port, which is why start() first checks that its own child
// hasn't exited.
bool accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

std::string lighttpd_program() {
    for (const char* p : {"/usr/sbin/lighttpd", "/usr/local/sbin/lighttpd"})
        if (::access(p, X_OK) == 0) return p;
    return "lighttpd";
}

// The backend lives in git's exec directory, normally not on PATH. The line end is stripped
// because the path goes inside a quoted string in the configuration.
std::string http_backend() {
    const auto exec_path = run_command({"git", "--exec-path"});
    std::string dir = exec_path.out;
    while (!dir.empty() && (dir.back() == '\n' || dir.back() == '\r')) dir.pop_back();
    return dir + "/git-http-backend";
}

}  // namespace

GitHttpServer::GitHttpServer() {
    fs::create_directories(dir_ / "repos" / "private");
    fs::create_directories(dir_ / "www");
    write_file(dir_ / "users", std::string(kUser) + ":" + kPassword + "\n");
    // Each attempt asks for a new port, since the last one may have been lost to another process.
    for (int attempt = 0; attempt < 10; ++attempt)
        if (start(free_port())) return;
    throw std::runtime_error("lighttpd did not start; see " + (dir_ / "error.log").string());
}

GitHttpServer::~GitHttpServer() {
    stop();
}

// False means another port is worth trying; a failed spawn throws instead. pid_ and port_ are set
// only once the server accepts connections.
bool GitHttpServer::start(int port) {
    if (port <= 0) return false;
    const auto root = dir_.path();
    const auto conf = root / "lighttpd.conf";
    // The alias maps /git to the backend, and the rest of the URL becomes the path it looks up:
    // /git/private/a.git/info/refs is sought as private/a.git under repos. The empty cgi.assign
    // runs the backend directly, without an interpreter. A request size of 0 means no limit, so
    // large pushes pass. GIT_HTTP_EXPORT_ALL serves repositories that lack git's export marker
    // file.
    write_file(conf,
               "server.modules = (\"mod_alias\", \"mod_setenv\", \"mod_auth\", "
               "\"mod_authn_file\", \"mod_cgi\")\n"
               "server.document-root = \"" +
                   (root / "www").string() +
                   "\"\n"
                   "server.bind = \"127.0.0.1\"\n"
                   "server.port = " +
                   std::to_string(port) +
                   "\n"
                   "server.errorlog = \"" +
                   (root / "error.log").string() +
                   "\"\n"
                   "server.max-request-size = 0\n"
                   "auth.backend = \"plain\"\n"
                   "auth.backend.plain.userfile = \"" +
                   (root / "users").string() +
                   "\"\n"
                   "alias.url = (\"/git\" => \"" +
                   http_backend() +
                   "\")\n"
                   "$HTTP[\"url\"] =~ \"^/git\" {\n"
                   "  cgi.assign = (\"\" => \"\")\n"
                   "  setenv.add-environment = (\"GIT_PROJECT_ROOT\" => \"" +
                   (root / "repos").string() +
                   "\", \"GIT_HTTP_EXPORT_ALL\" => \"1\")\n"
                   "}\n"
                   "$HTTP[\"url\"] =~ \"^/git/private/\" {\n"
                   "  auth.require = (\"\" => (\"method\" => \"basic\", \"realm\" => \"git\", "
                   "\"require\" => \"valid-user\"))\n"
                   "}\n");

    // Opened for appending, so output from earlier attempts is kept. The descriptor is
    // close-on-exec, but the copies made onto 1 and 2 stay open in the child.
    const int log =
        ::open((root / "server.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (log >= 0) {
        posix_spawn_file_actions_adddup2(&actions, log, 1);
        posix_spawn_file_actions_adddup2(&actions, log, 2);
    }
    std::string program = lighttpd_program();
    // -D keeps lighttpd in the foreground, so the spawned pid is the server itself and can be
    // waited for and signalled. The strings are locals because argv needs writable char pointers.
    std::string flag_d = "-D", flag_f = "-f", conf_s = conf.string();
    char* argv[] = {program.data(), flag_d.data(), flag_f.data(), conf_s.data(), nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (log >= 0) ::close(log);
    if (rc != 0) throw std::runtime_error("cannot start lighttpd");

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // WNOHANG returns 0 while the child runs. A match means it has exited and been reaped, so
        // there is nothing left to kill.
        if (::waitpid(pid, &status, WNOHANG) == pid) return false;  // port taken meanwhile
        if (accepts(port)) {
            pid_ = pid;
            port_ = port;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return false;
}

// The guard makes a second call harmless and matters for kill too, where 0 or -1 would signal many
// processes. Waiting for the exit means the server no longer uses its folder when that is deleted.
void GitHttpServer::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

// Takes a snapshot: later commits in source don't appear here. The backend runs anew for each
// request, so repositories can be added while the server is up.
fs::path GitHttpServer::add_repository(const std::string& name, const fs::path& source) {
    const auto target = dir_ / "repos" / name;
    fs::create_directories(target.parent_path());
    run_command({"git", "clone", "-q", "--bare", source.string(), target.string()});
    // Open repositories take pushes without a signed-in user.
    run_command({"git", "-C", target.string(), "config", "http.receivepack", "true"});
    return target;
}

std::string GitHttpServer::url(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/git/" + name;
}

}  // namespace wrenlock::fixtures
