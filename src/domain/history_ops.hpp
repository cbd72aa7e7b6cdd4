#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "core/json.hpp"
#include "core/object_id.hpp"

namespace wrenlock {

// At most this many commits are rewritten at once.
inline constexpr std::size_t kRebaseCandidateLimit = 500;

// The scratch folder's name inside the git directory (todo and reword messages).
inline constexpr std::string_view kRebaseScratchName = "wrenlock-rebase";

struct RebaseCandidate {
    ObjectId id;
    std::string subject;
    std::string body;
    std::string author;
    std::int64_t timestamp = 0;  // committer date
    bool pushed = false;
    bool is_merge = false;
};

struct RebaseCandidates {
    std::vector<RebaseCandidate> commits;  // newest first
    ObjectId head;
    std::optional<ObjectId> base;  // first parent of the oldest commit; none for a root commit
};

// One record of "%H%x00%P%x00%an%x00%ct%x00%s%x00%b", leading CR/LF skipped; nothing when
// malformed.
std::optional<RebaseCandidate> parse_candidate_record(std::string_view record);

// "-" or "+" then decimal digits, without overflow.
std::optional<std::int64_t> parse_signed_decimal(std::string_view text);

void to_json(Json& j, const RebaseCandidates& candidates);

enum class RebaseAction : std::uint8_t { Pick, Reword, Squash, Fixup, Drop };

// A step as the front end sends it.
struct RebaseStepDto {
    std::string commit;
    std::optional<std::string> message;
    RebaseAction action = RebaseAction::Pick;
};

struct RebaseStep {
    ObjectId commit;
    std::optional<std::string> message;
    RebaseAction action = RebaseAction::Pick;
};

// invalidCommit for the first step whose commit is not 40 hexadecimal digits.
std::expected<std::vector<RebaseStep>, AppError> validate_rebase_steps(
    std::span<const RebaseStepDto> steps);

// At least one step; a reword carries a non-blank message; squash and fixup follow a kept commit.
bool rebase_plan_shape_valid(std::span<const RebaseStep> steps);

// The plan against a fresh listing: staleHistory when HEAD moved or the steps do not name
// exactly the listed commits, rebaseOverMerge when a merge was listed.
std::expected<void, AppError> check_plan_against_listing(const RebaseCandidates& listing,
                                                         const ObjectId& head,
                                                         std::span<const RebaseStep> steps);

// git's todo list; each reword becomes a pick followed, after its squash/fixup/drop lines, by an
// exec that amends the message from the file "message-<position>" of `scratch_folder`.
std::string write_rebase_todo(std::span<const RebaseStep> steps, std::string_view scratch_folder);

// The text enclosed in single quotes for the shell.
std::string shell_single_quote(std::string_view text);

// The plan of rewording `chosen`: every listed commit, oldest first, picked; `chosen` reworded.
std::vector<RebaseStep> reword_steps(std::span<const RebaseCandidate> commits,
                                     const ObjectId& chosen, std::string_view message);

}  // namespace wrenlock
