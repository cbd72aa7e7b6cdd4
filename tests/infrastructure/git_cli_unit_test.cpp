#include <gtest/gtest.h>

#include <string>

#include "infrastructure/git_cli.hpp"

namespace wrenlock {
namespace {

using K = GitErrorKind;

TEST(ClassifyRepositoryError, Table) {
    struct Case {
        std::string text;
        GitError expected;
    } cases[] = {
        {"fatal: not a git repository (or any of the parent directories): .git\n",
         K::NotRepository},
        {"fatal: this operation must be run in a work tree\n", K::NotRepository},
        {"fatal: cannot change to '/nowhere': No such file or directory\n", K::NotRepository},
        {"fatal: detected dubious ownership in repository at '/r'\n", K::UnsafeRepository},
        // The submodule markers win over "not a git repository" and keep the text, trimmed.
        {"  fatal: not a git repository: /r/.git/modules/sub\n",
         GitError::message("fatal: not a git repository: /r/.git/modules/sub")},
        {"fatal: failed in submodule sub\n", GitError::message("fatal: failed in submodule sub")},
        {"fatal: gitfile does not point to a valid repository\n",
         GitError::message("fatal: gitfile does not point to a valid repository")},
        {"\xE3\x80\x80"
         "error: something else\n",
         GitError::message("error: something else")},
        {"", GitError::message("")},
        {" \n\t", GitError::message("")},
        {"fatal: Not A Git Repository", GitError::message("fatal: Not A Git Repository")},
        // git's text reaching a message never carries credentials.
        {"fatal: bad object in https://me:secret@host/r.git\n",
         GitError::message("fatal: bad object in https://***@host/r.git")},
    };
    for (const auto& c : cases) EXPECT_EQ(classify_repository_error(c.text), c.expected) << c.text;
}

TEST(ClassifyGitFailure, EveryGroup) {
    struct Case {
        std::string text;
        K kind;
    } cases[] = {
        {"Host key verification failed.", K::UnknownHost},
        {"git@host: Permission denied (publickey).", K::SshAuthFailed},
        {"Permission denied, please try again.", K::SshAuthFailed},
        {"fatal: could not read Username for 'https://h': terminal prompts disabled",
         K::AuthRequired},
        {"fatal: could not read Password for 'https://u@h'", K::AuthRequired},
        {"remote: Authentication failed for", K::AuthRequired},
        {"fatal: terminal prompts disabled", K::AuthRequired},
        {"remote: HTTP Basic: Access denied", K::AuthRequired},
        {"remote: Invalid username or password.", K::AuthRequired},
        {" ! [rejected]        main -> main (fetch first)", K::PushRejected},
        {"fatal: The current branch x has no upstream branch.", K::NoUpstream},
        {"There is no tracking information for the current branch.", K::NoUpstream},
        {"hint: Need to specify how to reconcile divergent branches.", K::DivergentBranches},
        {"fatal: Not possible to fast-forward, aborting.", K::DivergentBranches},
        {"error: Your local changes to the following files would be overwritten by merge:",
         K::LocalChangesConflict},
        {"error: cannot pull with rebase: You have unstaged changes.", K::LocalChangesConflict},
        {"error: cannot rebase: You have unstaged changes.", K::LocalChangesConflict},
        {"error: cannot rebase: Your index contains uncommitted changes.", K::LocalChangesConflict},
        {"Please commit your changes or stash them before you merge.", K::LocalChangesConflict},
        {"CONFLICT (content): Merge conflict in a.txt", K::OperationConflict},
        {"Automatic merge failed; fix conflicts and then commit the result.", K::OperationConflict},
        {"The previous cherry-pick is now empty", K::OperationConflict},
        {"error: could not apply 1234567... x", K::OperationConflict},
        {"error: could not revert 1234567... x", K::OperationConflict},
        {"error: Pulling is not possible because you have unmerged files.", K::OperationConflict},
        {"error: Committing is not possible because you have unmerged files.",
         K::OperationConflict},
        {"error: you need to resolve your current index first", K::OperationConflict},
        {"You must edit all merge conflicts and then mark them as resolved", K::OperationConflict},
        {"fatal: You have not concluded your merge (MERGE_HEAD exists).", K::OperationConflict},
        {"fatal: destination path 'x' already exists and is not an empty directory.",
         K::DirectoryNotEmpty},
        {"*** Please tell me who you are.", K::MissingIdentity},
        {"Committer identity unknown", K::MissingIdentity},
        {"fatal: empty ident name (for <a@b>) not allowed", K::MissingIdentity},
        {"fatal: not a git repository", K::NotRepository},  // fallback still classifies
        {"fatal: detected dubious ownership", K::UnsafeRepository},
        {"conflict in lower case", K::Message},  // matching is case-sensitive
        // Overlaps: the earlier group wins.
        {"! [rejected]\nfatal: Could not read from remote repository.", K::PushRejected},
        {"error: would be overwritten by\nCONFLICT (content)", K::LocalChangesConflict},
        {"Permission denied (publickey).\nfatal: Could not read from remote repository.",
         K::SshAuthFailed},
    };
    for (const auto& c : cases) EXPECT_EQ(classify_git_failure(c.text).kind, c.kind) << c.text;
}

TEST(ClassifyGitFailure, RemoteUnreachableCarriesTheRedactedSummary) {
    for (const char* marker : {"Could not resolve host", "Could not read from remote repository",
                               "unable to access", "Connection refused", "Connection timed out",
                               "does not appear to be a git repository", "does not exist"}) {
        const auto e = classify_git_failure(std::string("fatal: ") + marker);
        EXPECT_EQ(e.kind, K::RemoteUnreachable) << marker;
        EXPECT_EQ(e.text, std::string("fatal: ") + marker);
    }
    const auto e = classify_git_failure(
        "Cloning into 'x'...\r\n"
        "fatal: unable to access 'https://alice:s3cret@example.com/r.git/': Could not resolve "
        "host: example.com\r\n"
        "error: see https://bob@example.com/help\n"
        "hint: retry\n");
    EXPECT_EQ(e.kind, K::RemoteUnreachable);
    EXPECT_EQ(e.text,
              "fatal: unable to access 'https://***@example.com/r.git/': Could not resolve host: "
              "example.com\n"
              "error: see https://***@example.com/help");
}

TEST(ClassifyGitFailure, SilentFailureAndRedactedFallback) {
    for (const char* empty : {"", "  \n\t ", "\xC2\xA0"}) {
        const auto e = classify_git_failure(empty);
        EXPECT_EQ(e, GitError::message("Git s'est arrêté sans donner de raison"));
    }
    EXPECT_EQ(classify_git_failure("  fatal: odd https://u:p@h/x  \n"),
              GitError::message("fatal: odd https://***@h/x"));
}

TEST(DetectIdentityError, Table) {
    for (const char* t :
         {"*** Please tell me who you are.", "fatal: empty ident name (for <>) not allowed",
          "fatal: unable to auto-detect email address (got 'x@y.(none)')",
          "fatal: no email was given", "fatal: no name was given"})
        EXPECT_EQ(detect_identity_error(t).kind, K::MissingIdentity) << t;
    EXPECT_EQ(detect_identity_error("fatal: not a git repository").kind, K::NotRepository);
    // Only the repository classifier applies otherwise.
    EXPECT_EQ(detect_identity_error("CONFLICT (content)"), GitError::message("CONFLICT (content)"));
    EXPECT_EQ(detect_identity_error("Committer identity unknown"),
              GitError::message("Committer identity unknown"));
}

TEST(GitFailureSummary, Table) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"warning: x\nfatal: a\nhint: y\nerror: b\n", "fatal: a\nerror: b"},
        {"fatal: a\r\nerror: b\r\n", "fatal: a\nerror: b"},
        {" fatal: indented\nFatal: capital\n",
         "fatal: indented\nFatal: capital"},  // none qualify: trimmed
        {"  just text \n", "just text"},
        {"", ""},
        {"error:", "error:"},
        {"fatal: last line without newline\r", "fatal: last line without newline\r"},
    };
    for (const auto& c : cases) EXPECT_EQ(git_failure_summary(c.in), c.out) << c.in;
}

TEST(RedactUrlCredentials, Table) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"https://user:pass@host/path", "https://***@host/path"},
        {"https://user@host/path", "https://***@host/path"},
        {"https://a@b@host/x", "https://***@host/x"},
        {"https://host/path?u=a@b", "https://host/path?u=a@b"},
        {"https://host", "https://host"},
        {"no url here", "no url here"},
        {"'https://u:p@h' and \"ssh://git@h2:22/r\"", "'https://***@h' and \"ssh://***@h2:22/r\""},
        {"x https://u:p@h y http://v@w z", "x https://***@h y http://***@w z"},
        {"https://u:p\xC2\xA0@h", "https://u:p\xC2\xA0@h"},  // a no-break space ends the stretch
        {"https://u:p@", "https://***@"},
        {"://@", "://***@"},
        {"a://b c@d", "a://b c@d"},
        {"https://u:p@h://x:y@z/", "https://***@h://***@z/"},
        {"", ""},
        // Without a scheme, as git prints a host it cannot reach: user and password masked,
        // a bare "user@host" (an ssh address) left alone.
        {"fatal: unable to look up u:s3cr3tPW@127.0.0.1:1 (port 9418)",
         "fatal: unable to look up ***@127.0.0.1:1 (port 9418)"},
        {"'u:p@h' \"a:b:c@d\" :@x", "'***@h' \"***@d\" ***@x"},
        {"git@github.com:owner/repo.git", "git@github.com:owner/repo.git"},
        {"mail me at dev@example.com", "mail me at dev@example.com"},
        {"u:p@h/x:y@z", "***@h/***@z"},
    };
    for (const auto& c : cases) EXPECT_EQ(redact_url_credentials(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace wrenlock
