#pragma once

// A smart-HTTP git server on 127.0.0.1 for the network tests: lighttpd runs `git http-backend`
// as CGI over bare repositories of its own folder. Repositories under "private/" ask for Basic
// authentication with one user name and password; the others are open (pushes included).
//
//   GitHttpServer server;
//   server.add_repository("open.git", origin.path());          // http://127.0.0.1:P/git/open.git
//   server.add_repository("private/locked.git", origin.path());
//   ... git clone server.url("private/locked.git") ...
//
// The port is chosen at run time; the destructor stops the server.

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "support/fixtures.hpp"

namespace wrenlock::fixtures {

class GitHttpServer {
  public:
    static constexpr const char* kUser = "ada";
    static constexpr const char* kPassword = "s3cret-pass";

    GitHttpServer();
    ~GitHttpServer();
    GitHttpServer(const GitHttpServer&) = delete;
    GitHttpServer& operator=(const GitHttpServer&) = delete;

    // A bare copy of `source` served as `name` (a path below the server's root).
    fs::path add_repository(const std::string& name, const fs::path& source);
    std::string url(const std::string& name) const;
    int port() const { return port_; }
    fs::path repositories() const { return dir_ / "repos"; }

  private:
    bool start(int port);
    void stop();

    TempDir dir_;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace wrenlock::fixtures
