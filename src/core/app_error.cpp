/*
 * Turns an ErrorCode into the code and message sent to the front end. One table, indexed by the
 * enum's numeric value, holds both texts; five codes have no fixed message and use the text
 * carried by the AppError instead. An error normally passes through into_command_error, which
 * picks the message, and then serialize_command_error, which makes the JSON. The table, the enum
 * and carries_text must be changed together.
 */
#include "core/app_error.hpp"

#include <array>

namespace wrenlock {

namespace {

// Both views point at string literals, which live as long as the program, so a view handed out by
// error_code_text never dangles.
struct Row {
    std::string_view code;
    std::string_view message;  // empty for variants that carry their own text
};

// Rows must follow the order of ErrorCode, since lookups use the enum value as index: InvalidPath
// is the sixth enumerator, value 5, and kRows[5] is "invalidPath". The compiler refuses more than
// kErrorCodeCount rows but fills missing ones with empty texts, and it does not notice two swapped
// rows.
constexpr std::array<Row, kErrorCodeCount> kRows{{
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

}  // namespace

// These cases are exactly the rows with an empty message. A new code falls to the default and
// shows its row's message, so one that brings its own text must be added here too, or its message
// comes out empty.
bool carries_text(ErrorCode code) {
    switch (code) {
        case ErrorCode::RemoteUnreachable:
        case ErrorCode::ServiceUnreachable:
        case ErrorCode::Service:
        case ErrorCode::Git:
        case ErrorCode::Storage:
            return true;
        default:
            return false;
    }
}

// The index is not range-checked: the code must be a declared enumerator.
std::string_view error_code_text(ErrorCode code) {
    return kRows[static_cast<std::size_t>(code)].code;
}

// Looks at the code only, not at own_message: for with_message(NotFound, "x") it returns
// "introuvable", while into_command_error gives "x".
std::string app_error_message(const AppError& error) {
    if (carries_text(error.code)) return error.text;
    return std::string(kRows[static_cast<std::size_t>(error.code)].message);
}

// Takes the error by value so its text can be moved into the result.
CommandError into_command_error(AppError error) {
    CommandError out;
    out.code = std::string(error_code_text(error.code));
    // The error's own text is used in two cases: the code carries one, or with_message set
    // own_message. Otherwise the fixed message applies, so text given with another code through
    // the plain constructor is dropped: AppError(NotFound, "x") shows "introuvable".
    out.message = carries_text(error.code) || error.own_message ? std::move(error.text)
                                                                : app_error_message(error);
    return out;
}

// ordered_json keeps insertion order, so code comes before message in the output.
nlohmann::ordered_json serialize_command_error(const CommandError& error) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["code"] = error.code;
    j["message"] = error.message;
    return j;
}

}  // namespace wrenlock
