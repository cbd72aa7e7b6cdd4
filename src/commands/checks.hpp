#pragma once

#include <string>

#include "commands/command_table.hpp"

namespace wrenlock::check {

// The checks a row lists, each on the keys it names. Every one answers with the CommandError
// its argument rules give.
CheckRule repository(std::string key);       // the repository folder: invalidPath
CheckRule ref_name(std::string key);         // a branch, tag, remote or reference: invalidName
CheckRule commit_id(std::string key);        // 40 hexadecimal digits: invalidCommit
CheckRule file(std::string key);             // a repository-relative path: invalidPath
CheckRule files(std::string key);            // each path of a list
CheckRule selection(std::string key);        // the paths of a file selection
CheckRule worktree_target(std::string key);  // a worktree folder
CheckRule lfs_pattern(std::string key);      // puts the pattern in the form git-lfs receives
CheckRule remote_url(std::string key);       // trims the URL git receives
CheckRule credentials(std::string key);      // what may go to git's credential input
CheckRule commit_message(std::string subject, std::string body);  // not empty once composed

}  // namespace wrenlock::check
