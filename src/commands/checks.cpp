/*
 * Builds the argument checks that command rows list. Each function wraps a domain rule in a
 * CheckRule, giving it a rule name, the argument keys it reads and a callable over the decoded
 * values. The callables take those values by reference, so some checks also fill in or rewrite an
 * argument for the command body besides accepting or refusing it.
 */
#include "commands/checks.hpp"

#include <vector>

#include "application/remote_service.hpp"
#include "commands/command_arguments.hpp"
#include "core/text.hpp"
#include "domain/arguments.hpp"
#include "domain/commit_message.hpp"
#include "domain/lfs_patterns.hpp"
#include "domain/ref_name.hpp"
#include "domain/remote.hpp"
#include "domain/worktree_list.hpp"

namespace wrenlock::check {

namespace {

// Stops at the first path refused and answers with its error. An empty list passes, so a command
// that needs at least one path must test for that itself.
Checked each_path(const std::vector<std::string>& paths) {
    for (const auto& p : paths)
        if (auto ok = check_path_argument(p); !ok) return ok;
    return {};
}

}  // namespace

CheckRule repository(std::string key) {
    return make_check<std::string>("repository", {std::move(key)},
                                   [](std::string& path) { return check_repository_path(path); });
}

CheckRule ref_name(std::string key) {
    return make_check<std::string>("refName", {std::move(key)},
                                   [](std::string& name) { return check_ref_name(name); });
}

CheckRule commit_id(std::string key) {
    // Works on CommitId rather than a plain string so that the parsed id has somewhere to go;
    // `text` stays as sent.
    return make_check<CommitId>("commitId", {std::move(key)}, [](CommitId& commit) -> Checked {
        auto id = parse_commit_id(commit.text);
        if (!id) return std::unexpected(std::move(id.error()));
        commit.id = *id;
        return {};
    });
}

CheckRule file(std::string key) {
    return make_check<std::string>("file", {std::move(key)},
                                   [](std::string& path) { return check_path_argument(path); });
}

CheckRule files(std::string key) {
    return make_check<std::vector<std::string>>(
        "files", {std::move(key)},
        [](std::vector<std::string>& paths) { return each_path(paths); });
}

// A selection of kind "all" decodes with no paths and therefore passes.
CheckRule selection(std::string key) {
    return make_check<FileSelectionDto>(
        "selection", {std::move(key)},
        [](FileSelectionDto& selection) { return each_path(selection.paths); });
}

CheckRule worktree_target(std::string key) {
    return make_check<std::string>("worktreeTarget", {std::move(key)}, [](std::string& target) {
        return check_worktree_target(target);
    });
}

CheckRule lfs_pattern(std::string key) {
    return make_check<std::string>("lfsPattern", {std::move(key)},
                                   [](std::string& pattern) -> Checked {
                                       auto checked = check_lfs_pattern(pattern);
                                       if (!checked) return std::unexpected(checked.error());
                                       // Replaces the argument with the checked form, so the body
                                       // must use this value and not the raw JSON.
                                       pattern = std::move(*checked);
                                       return {};
                                   });
}

CheckRule remote_url(std::string key) {
    return make_check<std::string>("remoteUrl", {std::move(key)}, [](std::string& url) -> Checked {
        // Trimmed into a separate string, so a refused URL leaves the argument as it was.
        std::string trimmed(trim_unicode(url));
        if (!validate_remote_url(trimmed))
            return std::unexpected(AppError(ErrorCode::InvalidRemoteUrl));
        url = std::move(trimmed);
        return {};
    });
}

CheckRule credentials(std::string key) {
    return make_check<CredentialsDto>(
        "credentials", {std::move(key)},
        [](CredentialsDto& credentials) -> Checked { return check_credentials(credentials); });
}

CheckRule commit_message(std::string subject, std::string body) {
    // The keys stand in the order of the callable's parameters, subject then body; both are
    // strings, so the compiler would not notice a swap.
    return make_check<std::string, std::string>(
        "commitMessage", {std::move(subject), std::move(body)},
        [](std::string& subject, std::string& body) -> Checked {
            // Composed only as a test: the result is dropped and both arguments stay unchanged.
            if (!compose_commit_message(subject, body))
                return std::unexpected(AppError{ErrorCode::EmptyMessage});
            return {};
        });
}

}  // namespace wrenlock::check
