#pragma once

#include <string>

#include "commands/command_table.hpp"

namespace wrenlock::check {

// The checks a row lists, each on the keys it names. Every one answers with the CommandError
// its argument rules give.
CheckSpec repository(std::string key);       // the repository folder: invalidPath
CheckSpec ref_name(std::string key);         // a branch, tag, remote or reference: invalidName
CheckSpec commit_id(std::string key);        // 40 hexadecimal digits: invalidCommit
CheckSpec file(std::string key);             // a repository-relative path: invalidPath
CheckSpec files(std::string key);            // each path of a list
CheckSpec selection(std::string key);        // the paths of a file selection
CheckSpec worktree_target(std::string key);  // a worktree folder
CheckSpec lfs_pattern(std::string key);      // puts the pattern in the form git-lfs receives
CheckSpec remote_url(std::string key);       // trims the URL git receives
CheckSpec credentials(std::string key);      // what may go to git's credential input
CheckSpec commit_message(std::string subject, std::string body);  // not empty once composed

}  // namespace wrenlock::check
