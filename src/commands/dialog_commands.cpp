/*
 * Shows folder, file and confirmation dialogs and turns their answers into command outcomes. Every
 * command goes through with_dialogs, which gives an error when the call has no DialogService. A
 * picked location then passes through picked_outcome: no pick becomes null, a URL is decoded into
 * a local path, and the path must be valid UTF-8 before it is put into Json.
 */
#include <optional>
#include <string>
#include <string_view>

#include "application/dialog_service.hpp"
#include "commands/command_bodies.hpp"
#include "core/text.hpp"

namespace wrenlock {

namespace {

constexpr std::string_view kNotUtf8Path = "le chemin contient des caractères non pris en charge";
constexpr std::string_view kNotLocalFile = "l'adresse choisie ne désigne aucun fichier local";
constexpr std::string_view kNoDesktop = "aucun affichage n'est disponible pour ouvrir ce dialogue";

// A "file:" URL of this machine as the local path it names; none for anything else.
std::optional<std::string> local_path_of_url(std::string_view url) {
    if (!starts_with_ascii_nocase(url, "file://")) return std::nullopt;
    auto rest = url.substr(7);
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto host = rest.substr(0, slash);
    // Only an empty host or exactly "localhost", in any letter case, is accepted. The size test of
    // 9 is needed because the prefix test alone would let "localhost.example" through.
    if (!host.empty() && (host.size() != 9 || !starts_with_ascii_nocase(host, "localhost")))
        return std::nullopt;
    // The slash is kept, so the decoded path is absolute.
    rest = rest.substr(slash);
    // Cut before the escapes are decoded, so that "%3F" or "%23" in a file name stays part of the
    // path. When neither mark is present, find_first_of gives npos and substr keeps everything.
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path.push_back(rest[i]);
            continue;
        }
        // The bounds tests turn an escape cut short by the end of the URL into -1, which refuses
        // the whole URL. With both digits present, "%41" gives 4 * 16 + 1 = 65, the letter A.
        const int hi = i + 1 < rest.size() ? hex_digit_value(rest[i + 1]) : -1;
        const int lo = i + 2 < rest.size() ? hex_digit_value(rest[i + 2]) : -1;
        if (hi < 0 || lo < 0) return std::nullopt;
        const char byte = static_cast<char>(hi * 16 + lo);
        if (byte == '\0') return std::nullopt;  // no file name holds a NUL
        path.push_back(byte);
        // Skips the two digits; the loop's own increment steps past the percent sign.
        i += 2;
    }
    return path;
}

std::expected<std::string, AppError> picked_path_to_string(PickedLocation location) {
    std::string path = std::move(location.value);
    if (location.kind == PickedLocation::Kind::Url) {
        auto local = local_path_of_url(path);
        if (!local)
            return std::unexpected(
                AppError::with_message(ErrorCode::InvalidPath, std::string(kNotLocalFile)));
        path = std::move(*local);
    }
    // Checked after decoding, since an ASCII URL holding "%FF" yields a byte that is not valid
    // UTF-8.
    if (!is_valid_utf8(path))
        return std::unexpected(
            AppError::with_message(ErrorCode::InvalidPath, std::string(kNotUtf8Path)));
    return path;
}

CommandOutcome picked_outcome(std::optional<PickedLocation> picked) {
    // No pick is an answer and not a failure, so callers must expect null as well as a string.
    if (!picked) return Json(nullptr);
    auto path = picked_path_to_string(std::move(*picked));
    if (!path) return std::unexpected(std::move(path.error()));
    return Json(std::move(*path));
}

std::string non_empty_folder_body(std::string_view path) {
    std::string body = "Le dossier « ";
    body.append(path);
    body.append(
        " » contient déjà des fichiers.\n\n"
        "Git y créera un dépôt sans modifier ces fichiers, et sans les ajouter au suivi.");
    return body;
}

// No role: without a dialog service the command still runs and says so.
template <class Body>
CommandOutcome with_dialogs(const Call& call, Body body) {
    auto* dialogs = call.optional_service<DialogService>();
    if (!dialogs) return std::unexpected(AppError::service(std::string(kNoDesktop)));
    return body(*dialogs);
}

}  // namespace

CommandOutcome pick_directory_command(const Call& call, const std::string& title) {
    // Capturing by reference is sound here because with_dialogs runs the body before it returns.
    return with_dialogs(
        call, [&](DialogService& dialogs) { return picked_outcome(dialogs.pick_folder(title)); });
}

CommandOutcome pick_icon_image_command(const Call& call, const std::string& title) {
    return with_dialogs(call, [&](DialogService& dialogs) {
        const std::vector<FileFilter> filters{
            {"Images", {"png", "jpg", "jpeg", "svg", "webp", "gif", "bmp", "ico"}}};
        return picked_outcome(dialogs.pick_file(title, filters));
    });
}

CommandOutcome confirm_non_empty_folder_command(const Call& call, const std::string& path) {
    return with_dialogs(call, [&](DialogService& dialogs) {
        return CommandOutcome(dialogs.show_message(MessageRequest{
            "Créer un dépôt ici ?", non_empty_folder_body(path), MessageKind::Warning,
            "Créer le dépôt", "Annuler", "confirm_non_empty_folder"}));
    });
}

CommandOutcome confirm_action_command(const Call& call, const std::string& title,
                                      const std::string& message, const std::string& action) {
    return with_dialogs(call, [&](DialogService& dialogs) {
        // The values are given by position, so they must follow the order MessageRequest expects.
        return CommandOutcome(dialogs.show_message(MessageRequest{
            title, message, MessageKind::Warning, action, "Conserver", "confirm_action"}));
    });
}

}  // namespace wrenlock
