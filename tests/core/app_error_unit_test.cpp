/*
 * Pins the codes and messages that commands report for errors, and the way Git errors turn into
 * them. One table, laid out in the order of ErrorCode, is the reference: its index is cast to the
 * enum, which checks position, code and message together. Errors are then followed through
 * into_command_error to the serialized JSON. The last tests pass Git errors to map_git_error and
 * check that each gets its variant, with Git's text unchanged where the variant carries text.
 */
#include <gtest/gtest.h>

#include <array>
#include <string_view>

#include "core/app_error.hpp"
#include "core/git_error.hpp"
#include "core/json.hpp"

namespace wrenlock {
namespace {

// No ErrorCode is stored because the row's index stands for it. A variant added to the enum
// therefore needs a row at the same position.
struct Expected {
    std::string_view code;
    std::string_view message;  // empty: the variant carries its own text
};

// The variants in their fixed order, with their exact texts.
constexpr std::array<Expected, 55> kTable{{
    {"gitNotInstalled", "Git est introuvable sur cette machine"},
    {"notRepository", "ce dossier n'est pas un dépôt Git"},
    {"alreadyRepository", "ce dossier est déjà un dépôt Git"},
    {"directoryNotEmpty", "ce dossier contient déjà des fichiers"},
    {"unsafeRepository", "Git refuse d'ouvrir ce dépôt"},
    {"invalidPath", "le chemin est invalide"},
    {"unknownBranch", "cette branche n'existe plus"},
    {"invalidCommit", "cet identifiant de commit n'est pas valide"},
    {"missingIdentity", "le nom et l'adresse de l'auteur sont requis"},
    {"invalidIdentity", "le nom ou l'adresse de l'auteur est invalide"},
    {"emptyMessage", "le message du commit est vide"},
    {"emptySelection", "ces lignes ne contiennent aucune modification"},
    {"staleDiff", "le fichier a changé depuis son affichage"},
    {"invalidName", "ce nom n'est pas accepté par Git"},
    {"localChangesConflict", "des modifications en cours seraient écrasées"},
    {"branchNotMerged", "cette branche contient des commits qui n'ont pas été fusionnés"},
    {"alreadyExists", "ce nom est déjà utilisé"},
    {"mergeConflict", "des conflits sont à résoudre"},
    {"nothingToStash", "aucune modification à mettre de côté"},
    {"staleStash", "la liste des stashs a changé"},
    {"invalidRemoteUrl", "cette adresse de dépôt n'est pas acceptée"},
    {"authRequired", "le dépôt distant demande des identifiants"},
    {"sshAuthFailed", "la clé SSH n'est pas acceptée"},
    {"unknownHost", "ce serveur SSH n'est pas encore connu"},
    {"remoteUnreachable", ""},
    {"pushRejected", "le dépôt distant contient d'autres commits"},
    {"noUpstream", "cette branche ne suit aucune branche distante"},
    {"divergentBranches", "les deux historiques ont divergé"},
    {"operationConflict", "des conflits sont à résoudre"},
    {"cancelled", "l'échange a été arrêté"},
    {"staleHistory", "la branche a changé entre-temps"},
    {"invalidRebasePlan", "ce plan de rebase ne peut pas s'exécuter"},
    {"rebaseOverMerge", "ces commits contiennent une fusion"},
    {"worktreeDirty", "ce worktree contient des modifications"},
    {"invalidPattern", "ce motif de fichiers n'est pas accepté"},
    {"invalidSite", "cette adresse de site Jira n'est pas acceptée"},
    {"invalidAccount", "l'adresse e-mail ou le jeton est invalide"},
    {"invalidReference", "cette référence n'est pas valide"},
    {"notConnected", "aucun compte n'est connecté"},
    {"unauthorized", "la connexion est refusée ou a expiré"},
    {"oauthUnavailable", "la connexion par le navigateur n'est pas configurée"},
    {"authorizationDenied", "l'autorisation a été refusée"},
    {"authorizationExpired", "le délai d'autorisation est dépassé"},
    {"callbackUnavailable", "le port de retour de la connexion est déjà utilisé"},
    {"noJiraSite", "ce compte n'a accès à aucun site Jira"},
    {"forbidden", "ce compte n'a pas accès à cette ressource"},
    {"notFound", "introuvable"},
    {"serviceUnreachable", ""},
    {"rateLimited", "trop d'appels pour le moment"},
    {"invalidDisplayName", "ce nom est trop long ou contient un retour à la ligne"},
    {"unsupportedImage", "ce fichier n'est pas une image acceptée"},
    {"imageTooLarge", "cette image est trop grande"},
    {"service", ""},
    {"git", ""},
    {"storage", ""},
}};

// The size is compared first, and stops the test if it differs, since casting an index beyond the
// enum's last variant would give a value that names none. Two variants swapped on one side only
// show up as a code mismatch at both positions.
TEST(AppError, EveryVariantHasItsCodeAndMessageInOrder) {
    ASSERT_EQ(kErrorCodeCount, kTable.size());
    for (std::size_t i = 0; i < kTable.size(); ++i) {
        const auto code = static_cast<ErrorCode>(i);
        // Adds the row's code to every failure below, because the loop's expectations look the
        // same for all rows.
        SCOPED_TRACE(kTable[i].code);
        EXPECT_EQ(error_code_text(code), kTable[i].code);
        // True for five rows: remoteUnreachable, serviceUnreachable, service, git and storage.
        // carries_text has to agree with the table in both directions, so a variant with a fixed
        // message must also say that it carries none.
        const bool own_text = kTable[i].message.empty();
        EXPECT_EQ(carries_text(code), own_text);
        if (own_text) {
            // Exactly the raiser's text, nothing added.
            EXPECT_EQ(app_error_message(AppError(code, "  texte propre : x ")),
                      "  texte propre : x ");
            // The same holds one step further on: the text becomes the message of the command
            // error as it stands, and the code travels beside it, not inside it.
            const auto ce = into_command_error(AppError(code, "raison"));
            EXPECT_EQ(ce.code, kTable[i].code);
            EXPECT_EQ(ce.message, "raison");
        } else {
            // These variants are raised without any text, and their fixed message has to be the
            // same from both functions.
            EXPECT_EQ(app_error_message(AppError(code)), kTable[i].message);
            const auto ce = into_command_error(AppError(code));
            EXPECT_EQ(ce.code, kTable[i].code);
            EXPECT_EQ(ce.message, kTable[i].message);
        }
    }
}

TEST(AppError, CodesAreUnique) {
    // Each pair is compared once, since j starts after i: 55 variants give 55 * 54 / 2 = 1485
    // comparisons. This catches a code entered twice in both the table and the enum's texts, which
    // the row-by-row test would accept.
    for (std::size_t i = 0; i < kTable.size(); ++i)
        for (std::size_t j = i + 1; j < kTable.size(); ++j)
            EXPECT_NE(error_code_text(static_cast<ErrorCode>(i)),
                      error_code_text(static_cast<ErrorCode>(j)));
}

TEST(AppError, MergeAndOperationConflictShareTheMessageNotTheCode) {
    // Because the two sentences are equal, a caller that has to tell a merge from another
    // operation can rely only on the code.
    const auto a = into_command_error(ErrorCode::MergeConflict);
    const auto b = into_command_error(ErrorCode::OperationConflict);
    EXPECT_EQ(a.message, b.message);
    EXPECT_NE(a.code, b.code);
}

TEST(CommandErrorJson, CodeThenMessageAndNothingElse) {
    EXPECT_EQ(dump_json(serialize_command_error(into_command_error(ErrorCode::StaleDiff))),
              R"({"code":"staleDiff","message":"le fichier a changé depuis son affichage"})");
    // Key order holds even for a message that would sort before "code".
    const auto j = serialize_command_error(CommandError{"git", "a"});
    // Stepping to the second member is valid only if there is one, so the size is asserted before
    // the iterators are used.
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j.begin().key(), "code");
    EXPECT_EQ(std::next(j.begin()).key(), "message");
}

TEST(MapGitError, EveryKindGivesItsVariant) {
    using K = GitErrorKind;
    // Each row names its kind, so the order here is free, unlike in the table above. These are the
    // kinds whose variant has a fixed message; the two that keep Git's text are tested separately.
    const std::pair<K, std::string_view> rows[] = {
        {K::GitNotInstalled, "gitNotInstalled"},
        {K::NotRepository, "notRepository"},
        {K::UnsafeRepository, "unsafeRepository"},
        {K::MissingIdentity, "missingIdentity"},
        {K::LocalChangesConflict, "localChangesConflict"},
        {K::BranchNotMerged, "branchNotMerged"},
        {K::AlreadyExists, "alreadyExists"},
        {K::MergeConflict, "mergeConflict"},
        {K::NothingToStash, "nothingToStash"},
        {K::AuthRequired, "authRequired"},
        {K::SshAuthFailed, "sshAuthFailed"},
        {K::UnknownHost, "unknownHost"},
        {K::PushRejected, "pushRejected"},
        {K::NoUpstream, "noUpstream"},
        {K::DivergentBranches, "divergentBranches"},
        {K::OperationConflict, "operationConflict"},
        {K::DirectoryNotEmpty, "directoryNotEmpty"},
        {K::Cancelled, "cancelled"},
        {K::WorktreeDirty, "worktreeDirty"},
    };
    for (const auto& [kind, code] : rows) {
        const auto e = map_git_error(kind);
        // Compared by its text and not by enumerator, which ties the result to the string that a
        // caller receives.
        EXPECT_EQ(error_code_text(e.code), code);
        // Only the kind was handed over, so a variant that carries its own text would have nothing
        // to show as its message.
        EXPECT_FALSE(carries_text(e.code));
    }
}

TEST(MapGitError, TextKindsKeepTheirTextWithoutPrefix) {
    // An error made by message() has no more precise variant and ends under the code "git". The
    // "fatal: " in front is part of the text given and is neither stripped nor doubled.
    const auto msg = into_command_error(map_git_error(GitError::message("fatal: quelque chose")));
    EXPECT_EQ(msg.code, "git");
    EXPECT_EQ(msg.message, "fatal: quelque chose");
    // An unreachable remote has a code of its own but no fixed sentence, so the text given with
    // the kind is what the caller gets to read.
    const auto remote = into_command_error(
        map_git_error(GitError(GitErrorKind::RemoteUnreachable, "fatal: unable to access")));
    EXPECT_EQ(remote.code, "remoteUnreachable");
    EXPECT_EQ(remote.message, "fatal: unable to access");
}

}  // namespace
}  // namespace wrenlock
