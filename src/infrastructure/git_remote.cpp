/*
 * Runs the git commands that reach a remote and the short local ones that read or edit remote
 * settings. The argument builders only assemble lists; run_remote_command puts such a list behind
 * the options of remote_git_command, starts the child, and sorts its lines into progress reports
 * and text kept for classifying a failure. Cancelling works through the shared flag in the run
 * options, which is looked at before the start, on each line and by the process runner. The other
 * functions use the plain git runners, without progress or cancel.
 */
#include "infrastructure/git_remote.hpp"

#include "core/text.hpp"

namespace wrenlock {

// The order of the arguments matters: "-c" is an option of git itself and has to stand before the
// sub-command, so `args` goes in last.
ProcessLaunch remote_git_command(std::optional<std::string_view> path, const GitArgs& args,
                                 const CredentialsDto* credentials) {
    auto child = git_command(path);
    child.own_process_group = true;
    child.args.insert(child.args.end(),
                      {"-c", "protocol.ext.allow=never", "-c", "protocol.fd.allow=never"});
    if (credentials) {
        // An empty credential.helper clears the helpers configured so far, so the inline one that
        // follows is the only one git asks. Swapping the two would clear the inline helper as
        // well.
        child.args.insert(child.args.end(),
                          {"-c", "credential.helper=", "-c", std::string(kInlineCredentialHelper)});
        child.set_env.emplace_back("ASKPASS_USERNAME", credentials->username);
        child.set_env.emplace_back("ASKPASS_PASSWORD", credentials->password);
    }
    child.args.insert(child.args.end(), args.begin(), args.end());
    return child;
}

std::expected<void, GitError> run_remote_command(std::optional<std::string_view> path,
                                                 const GitArgs& args,
                                                 const RemoteRunOptions& options) {
    // A cancel set before the start means no child is launched at all.
    if (options.cancel.load()) return std::unexpected(GitError(GitErrorKind::Cancelled));

    // Both streams are read in one poll loop, so lines keep the order in which they arrive.
    std::string output;
    auto on_line = [&](std::string line) {
        // Once a cancel is seen the run's outcome is decided; what git still says is dropped.
        if (options.cancel.load()) return;
        // Progress lines are swallowed even when no callback is set; otherwise they would end up
        // in the text that classify_git_failure reads.
        if (auto report = parse_remote_progress(line)) {
            if (options.progress) options.progress(report->stage, report->percent);
            return;
        }
        output.append(line).push_back('\n');
    };
    RemoteLineSplitter err_lines(on_line);
    RemoteLineSplitter out_lines(on_line);

    ProcessIo io;
    // The callbacks already keep what is needed, so the result does not have to hold a second copy
    // of the streams.
    io.capture_stdout = false;
    io.capture_stderr = false;
    io.on_stdout = [&](std::string_view chunk) { out_lines.feed(chunk); };
    io.on_stderr = [&](std::string_view chunk) { err_lines.feed(chunk); };
    io.cancel = &options.cancel;
    io.drain_after_exit_ms = 500;

    auto result = run_process(remote_git_command(path, args, options.credentials), io);
    if (!result) return std::unexpected(spawn_failure(result.error()));
    // A killed run ends by our signal; a run that exited on its own before the cancel was
    // seen keeps its own outcome.
    if (result->cancelled && (result->signal != 0 || result->wait_error != 0))
        return std::unexpected(GitError(GitErrorKind::Cancelled));
    // A read failure counts as the end of that stream; a failed wait leaves the outcome unknown.
    if (result->wait_error)
        return std::unexpected(GitError::message(system_error_text(result->wait_error)));
    // Finishing may still pass lines to on_line, so both calls must come before `output` is read.
    // A cancel that arrives this late no longer changes the outcome; it only keeps further lines
    // out of `output`.
    err_lines.finish();
    out_lines.finish();
    if (result->success()) return {};
    return std::unexpected(classify_git_failure(output));
}

GitArgs fetch_arguments() {
    return {"fetch", "--all", "--prune", "--progress"};
}

// For Merge, the two options override pull.rebase and pull.ff from the user's configuration; any
// other mode leaves the choice to that configuration. --no-edit keeps git from opening an editor
// for the merge message.
GitArgs pull_arguments(PullMode mode) {
    GitArgs args{"pull", "--progress", "--no-edit"};
    if (mode == PullMode::Merge) args.insert(args.end(), {"--no-rebase", "--ff"});
    return args;
}

// Current and ForceWithLease ignore the remote and name of the request and let git's configuration
// choose. Tag and DeleteBranch spell out the full ref, because a branch and a tag may share a
// name: remote "origin" and tag "v1" give "push --progress origin refs/tags/v1".
GitArgs push_arguments(const PushRequestDto& request) {
    using Kind = PushRequestDto::Kind;
    switch (request.kind) {
        case Kind::Current:
            return {"push", "--progress"};
        case Kind::ForceWithLease:
            return {"push", "--progress", "--force-with-lease"};
        case Kind::Publish:
            return {"push", "--progress", "--set-upstream", request.remote, request.name};
        case Kind::Tag:
            return {"push", "--progress", request.remote, "refs/tags/" + request.name};
        case Kind::DeleteBranch:
            break;
    }
    return {"push", "--progress", "--delete", request.remote, "refs/heads/" + request.name};
}

// The "--" ends the options, so a URL or folder that begins with a dash is still read as an
// operand.
GitArgs clone_arguments(std::string_view url, std::string_view destination) {
    return {"clone", "--progress", "--", std::string(url), std::string(destination)};
}

// Both forms only read configuration and contact no server, which is why the plain runner is
// enough here.
std::expected<std::string, GitError> read_remote_url(std::string_view path,
                                                     const std::optional<std::string>& remote) {
    const GitArgs args =
        remote ? GitArgs{"remote", "get-url", *remote} : GitArgs{"ls-remote", "--get-url"};
    auto out = run_git(path, args);
    if (!out) return std::unexpected(std::move(out.error()));
    return std::string(trim_unicode(*out));
}

// The credentials travel on standard input, not in the arguments. An error in `run` means that git
// could not be run; a false `success` means that it ran and failed.
std::expected<void, GitError> approve_credentials(std::string_view path, std::string_view url,
                                                  const CredentialsDto& credentials) {
    const auto input = credential_approval_input(url, credentials);
    auto run = run_git_with_input(path, {"credential", "approve"}, input);
    if (!run) return std::unexpected(std::move(run.error()));
    if (run->success) return {};
    // git may quote the URL in its complaint, so credentials embedded in it are masked before the
    // text becomes an error.
    return std::unexpected(GitError::message(redact_url_credentials(trim_unicode(run->output))));
}

std::expected<void, GitError> add_remote_git(std::string_view path, std::string_view name,
                                             std::string_view url) {
    auto run = run_git(path, {"remote", "add", "--", std::string(name), std::string(url)});
    if (run) return {};
    // The case is recognised by git's English wording, so it depends on the language git answers
    // in. Other errors pass through unchanged.
    if (run.error().kind == GitErrorKind::Message && contains(run.error().text, "already exists"))
        return std::unexpected(GitError(GitErrorKind::AlreadyExists));
    return std::unexpected(std::move(run.error()));
}

// Besides the configuration entry, git also drops the remote-tracking branches of this remote.
std::expected<void, GitError> remove_remote_git(std::string_view path, std::string_view name) {
    auto run = run_git(path, {"remote", "remove", std::string(name)});
    if (!run) return std::unexpected(std::move(run.error()));
    return {};
}

// A separate push URL keeps its value, and the new URL is stored without being contacted.
std::expected<void, GitError> set_remote_url_git(std::string_view path, std::string_view name,
                                                 std::string_view url) {
    auto run = run_git(path, {"remote", "set-url", "--", std::string(name), std::string(url)});
    if (!run) return std::unexpected(std::move(run.error()));
    return {};
}

}  // namespace wrenlock
