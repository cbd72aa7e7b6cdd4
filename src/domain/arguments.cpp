/*
 * Judges path and commit arguments by their text alone, without looking at the disk, and turns
 * each refusal into an AppError with the matching code.
 */
#include "domain/arguments.hpp"

#include "core/text.hpp"

namespace wrenlock {

namespace {
bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_dot_git(std::string_view c) {
    return equals_ascii_nocase(c, ".git");
}
}  // namespace

bool validate_repo_path(std::string_view path) {
    if (path.empty()) return false;
    if (path[0] == '/' || path[0] == '\\') return false;
    // Refuses "C:notes.txt" as well as "C:\notes.txt": Windows resolves the first against the
    // current directory of drive C.
    if (path.size() >= 2 && path[1] == ':' && is_ascii_letter(path[0])) return false;
    if (contains_nul(path)) return false;
    std::size_t start = 0;
    // With no separator left, `end` is path.size(), so `start` becomes size + 1 and the loop ends.
    // Empty components, as in "a//b" or a trailing "/", pass.
    while (start <= path.size()) {
        auto end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = path.size();
        const auto component = path.substr(start, end - start);
        if (component == ".." || is_dot_git(component)) return false;
        start = end + 1;
    }
    return true;
}

std::expected<void, AppError> check_path_argument(std::string_view path) {
    if (!validate_repo_path(path)) return std::unexpected(AppError(ErrorCode::InvalidPath));
    return {};
}

std::expected<ObjectId, AppError> parse_commit_id(std::string_view text) {
    auto id = parse_object_id(text);
    if (!id) return std::unexpected(AppError(ErrorCode::InvalidCommit));
    return *id;
}

std::expected<void, AppError> check_repository_path(std::string_view path) {
    if (is_blank(path) || contains_nul(path))
        return std::unexpected(AppError(ErrorCode::InvalidPath));
    return {};
}

}  // namespace wrenlock
