/*
 * Handles the text that passes between the program and git's network commands. In one direction,
 * RemoteLineSplitter cuts output into lines and parse_remote_progress reads a stage and percentage
 * from such a line. In the other, credentials, remote URLs, clone folder names and push requests
 * are checked before use. The checks change nothing in their input; they only accept or refuse it.
 */
#include "domain/remote.hpp"

#include <array>
#include <utility>

#include "core/text.hpp"
#include "domain/ref_name.hpp"

namespace wrenlock {

namespace {

// Labels are compared whole and with case, so a line whose label is not listed here gives no
// progress report.
constexpr std::array<std::pair<std::string_view, ProgressStage>, 6> kLabels{{
    {"Counting objects", ProgressStage::Counting},
    {"Compressing objects", ProgressStage::Compressing},
    {"Receiving objects", ProgressStage::Receiving},
    {"Resolving deltas", ProgressStage::Resolving},
    {"Writing objects", ProgressStage::Writing},
    {"Updating files", ProgressStage::Updating},
}};

bool has_control_character(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size())
        if (is_control_character(next_code_point(text, pos))) return true;
    return false;
}

}  // namespace

std::string_view progress_stage_name(ProgressStage stage) {
    switch (stage) {
        case ProgressStage::Counting:
            return "counting";
        case ProgressStage::Compressing:
            return "compressing";
        case ProgressStage::Receiving:
            return "receiving";
        case ProgressStage::Resolving:
            return "resolving";
        case ProgressStage::Writing:
            return "writing";
        // Leaves the switch for the shared return below, which also gives every path a result.
        case ProgressStage::Updating:
            break;
    }
    return "updating";
}

std::optional<ProgressReport> parse_remote_progress(std::string_view line) {
    line = trim_unicode_start(line);
    // The prefix has a colon of its own, which would otherwise be taken as the end of the label.
    if (line.size() >= 7 && line.starts_with("remote:")) line = trim_unicode_start(line.substr(7));
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto label = line.substr(0, colon);
    std::optional<ProgressStage> stage;
    for (const auto& [text, value] : kLabels)
        if (label == text) stage = value;
    if (!stage) return std::nullopt;
    const auto rest = trim_unicode_start(line.substr(colon + 1));
    const auto percent_sign = rest.find('%');
    // "Receiving objects:  45% (450/1000)" leaves "45% (450/1000)" here, and the text before the
    // sign reads as 45. A plain count such as "Counting objects: 12, done." has no sign and gives
    // nothing.
    if (percent_sign == std::string_view::npos) return std::nullopt;
    const auto value = parse_decimal_byte(rest.substr(0, percent_sign));
    if (!value || *value > 100) return std::nullopt;
    return ProgressReport{*stage, static_cast<std::uint8_t>(*value)};
}

// Bytes stay in line_ between calls, so a line may arrive in several pieces. For CR LF, the LF
// finds the line already empty and delivers nothing.
void RemoteLineSplitter::feed(std::string_view bytes) {
    for (char c : bytes) {
        if (c == '\r' || c == '\n')
            flush();
        else
            line_.push_back(c);
    }
}

void RemoteLineSplitter::finish() {
    flush();
}

void RemoteLineSplitter::flush() {
    if (line_.empty()) return;
    // Decoding waits for the whole line, so a character split between two feeds is not replaced as
    // invalid.
    sink_(decode_utf8_lossy(line_));
    line_.clear();
}

bool is_credential_line_safe(std::string_view text) {
    // The length is given because a view made from the literal alone would end at the NUL and
    // leave it untested.
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool credentials_are_safe(const CredentialsDto& credentials) {
    return is_credential_line_safe(credentials.username) &&
           is_credential_line_safe(credentials.password);
}

// Inserts the texts as they are, so is_credential_line_safe must have accepted the URL and
// credentials_are_safe the rest. The 32 spare bytes cover the 26 of fixed text.
std::string credential_approval_input(std::string_view url, const CredentialsDto& credentials) {
    std::string input;
    input.reserve(url.size() + credentials.username.size() + credentials.password.size() + 32);
    input.append("url=").append(url).append("\n");
    input.append("username=").append(credentials.username).append("\n");
    input.append("password=").append(credentials.password).append("\n\n");
    return input;
}

bool validate_remote_url(std::string_view url) {
    if (url.empty() || url.front() == '-') return false;
    if (has_control_character(url)) return false;
    if (const auto transport = url.find("::"); transport != std::string_view::npos) {
        const auto before = url.substr(0, transport);
        bool transport_name = true;
        for (char c : before)
            if (!is_ascii_alnum(c) && c != '+' && c != '-' && c != '.') transport_name = false;
        if (transport_name) return false;  // also the empty name
    }
    const auto scheme_end = url.find("://");
    // Without a scheme it is a local path or the "host:path" form, and both are accepted.
    if (scheme_end == std::string_view::npos) return true;
    if (scheme_end + 3 == url.size()) return false;
    const auto scheme = url.substr(0, scheme_end);
    for (std::string_view allowed : {"ssh", "git", "http", "https", "file", "git+ssh"})
        if (equals_ascii_nocase(scheme, allowed)) return true;
    return false;
}

std::expected<void, AppError> check_clone_folder_name(std::string_view name) {
    const auto refused = std::unexpected(AppError(ErrorCode::InvalidPath));
    if (name.empty() || equals_ascii_nocase(name, ".git") || name.front() == '-') return refused;
    // Windows drops a trailing space or dot, so the folder would get another name. This also
    // refuses "." and "..".
    if (name.back() == ' ' || name.back() == '.') return refused;
    std::size_t pos = 0;
    while (pos < name.size()) {
        const auto cp = next_code_point(name, pos);
        if (is_control_character(cp)) return refused;
        // Path separators would place the folder elsewhere, and the other characters are not
        // allowed in Windows file names.
        switch (cp) {
            case '"':
            case '*':
            case '/':
            case ':':
            case '<':
            case '>':
            case '?':
            case '\\':
            case '|':
                return refused;
            default:
                break;
        }
    }
    return {};
}

std::expected<void, AppError> check_push_request(const PushRequestDto& request) {
    using Kind = PushRequestDto::Kind;
    // These kinds do not use the request's names, so whatever the fields hold is ignored.
    // push_remote_for_saving divides the kinds the same way, and a new kind needs a place in both.
    if (request.kind == Kind::Current || request.kind == Kind::ForceWithLease) return {};
    if (auto ok = check_ref_name(request.remote); !ok) return ok;
    return check_ref_name(request.name);
}

std::optional<std::string> push_remote_for_saving(const PushRequestDto& request) {
    using Kind = PushRequestDto::Kind;
    if (request.kind == Kind::Current || request.kind == Kind::ForceWithLease) return std::nullopt;
    return request.remote;
}

}  // namespace wrenlock
