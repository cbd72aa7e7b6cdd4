#pragma once

// A `git` placed first on PATH that records its argv and environment, then runs the real git
// with the same arguments. Hand `env()` to the harness (or set it before anything starts git).

#include <map>
#include <string>
#include <vector>

#include "support/fixtures.hpp"

namespace wrenlock::fixtures {

class GitStub {
  public:
    struct Run {
        std::vector<std::string> argv;  // without the program name
        std::map<std::string, std::string> env;
        int pid = 0;
    };

    GitStub();
    // PATH with the stub first, and where the stub writes its records.
    EnvPairs env() const;
    // Every run so far, oldest first.
    std::vector<Run> runs() const;
    // The runs whose argv contains `word`.
    std::vector<Run> runs_with(const std::string& word) const;

  private:
    TempDir dir_;
};

}  // namespace wrenlock::fixtures
