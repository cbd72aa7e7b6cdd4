#include "domain/history_ops.hpp"

#include <limits>
#include <unordered_set>

#include "core/text.hpp"
#include "domain/arguments.hpp"

namespace wrenlock {

namespace {

// Stops at the second word. Applied to the parent field it recognises a merge; a root commit's
// empty field and a single parent both give false.
bool has_several_words(std::string_view text) {
    std::size_t words = 0;
    bool in_word = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const bool space = is_unicode_white_space(next_code_point(text, pos));
        if (!space && !in_word && ++words > 1) return true;
        in_word = !space;
    }
    return false;
}

// A reword is written as a plain pick, because its message is applied by a separate exec line.
const char* todo_word(RebaseAction action) {
    switch (action) {
        case RebaseAction::Squash:
            return "squash";
        case RebaseAction::Fixup:
            return "fixup";
        case RebaseAction::Drop:
            return "drop";
        case RebaseAction::Pick:
        case RebaseAction::Reword:
            break;
    }
    return "pick";
}

}  // namespace

std::optional<std::int64_t> parse_signed_decimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // Also rejects a lone sign, which has just been removed.
    if (text.empty()) return std::nullopt;
    // Accumulate negatively so that the minimum value parses too.
    std::int64_t value = 0;
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // Tests before multiplying, since signed overflow is undefined. The division truncates
        // towards zero, which makes the bound exact: at -922337203685477580 the digit 8 is
        // accepted and yields the minimum, while 9 moves the bound to -922337203685477579 and is
        // refused.
        if (value < (kMin + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart, so 9223372036854775808 parses only with a minus
        // sign.
        if (value == kMin) return std::nullopt;
        value = -value;
    }
    return value;
}

std::optional<RebaseCandidate> parse_candidate_record(std::string_view record) {
    while (!record.empty() && (record.front() == '\r' || record.front() == '\n'))
        record.remove_prefix(1);
    std::string_view fields[6];
    // Five NULs are required; whatever follows the fifth is the body, so its line breaks need no
    // special handling.
    for (int i = 0; i < 5; ++i) {
        const auto nul = record.find('\0');
        if (nul == std::string_view::npos) return std::nullopt;
        fields[i] = record.substr(0, nul);
        record.remove_prefix(nul + 1);
    }
    fields[5] = record;

    auto id = parse_object_id(fields[0]);
    if (!id) return std::nullopt;
    auto timestamp = parse_signed_decimal(fields[3]);
    if (!timestamp) return std::nullopt;

    // The record says nothing about `pushed`, which keeps its default of false.
    RebaseCandidate c;
    c.id = *id;
    c.is_merge = has_several_words(fields[1]);
    c.author = std::string(fields[2]);
    c.timestamp = *timestamp;
    c.subject = std::string(fields[4]);
    c.body = std::string(trim_unicode_end(decode_utf8_lossy(fields[5])));
    return c;
}

// Replaces whatever `out` held; `base` is not written.
void to_json(Json& out, const RebaseCandidates& candidates) {
    Json commits = Json::array();
    for (const auto& c : candidates.commits) {
        Json j = Json::object();
        j["id"] = object_id_hex(c.id);
        j["shortId"] = short_object_id(c.id);
        j["subject"] = c.subject;
        j["body"] = c.body;
        j["author"] = c.author;
        j["timestamp"] = c.timestamp;
        j["pushed"] = c.pushed;
        j["isMerge"] = c.is_merge;
        commits.push_back(std::move(j));
    }
    out = Json::object();
    out["head"] = object_id_hex(candidates.head);
    out["commits"] = std::move(commits);
}

// One bad id discards the whole result. Messages and actions are copied unchecked, as
// `rebase_plan_shape_valid` judges those.
std::expected<std::vector<RebaseStep>, AppError> validate_rebase_steps(
    std::span<const RebaseStepDto> steps) {
    std::vector<RebaseStep> out;
    out.reserve(steps.size());
    for (const auto& s : steps) {
        auto id = parse_commit_id(s.commit);
        if (!id) return std::unexpected(id.error());
        out.push_back(RebaseStep{*id, s.message, s.action});
    }
    return out;
}

bool rebase_plan_shape_valid(std::span<const RebaseStep> steps) {
    if (steps.empty()) return false;
    // Set by the first pick or reword and not cleared by a drop: pick, drop, squash passes, but
    // drop, squash fails because nothing precedes it to fold into. A plan made only of drops
    // passes.
    bool kept = false;
    for (const auto& s : steps) {
        switch (s.action) {
            case RebaseAction::Pick:
                kept = true;
                break;
            case RebaseAction::Reword:
                if (!s.message || is_blank(*s.message)) return false;
                kept = true;
                break;
            case RebaseAction::Squash:
            case RebaseAction::Fixup:
                if (!kept) return false;
                break;
            case RebaseAction::Drop:
                break;
        }
    }
    return true;
}

std::expected<void, AppError> check_plan_against_listing(const RebaseCandidates& listing,
                                                         const ObjectId& head,
                                                         std::span<const RebaseStep> steps) {
    // Checked first, so a moved HEAD is reported as stale even when the listing also contains a
    // merge.
    if (listing.head != head) return std::unexpected(AppError(ErrorCode::StaleHistory));
    for (const auto& c : listing.commits)
        if (c.is_merge) return std::unexpected(AppError(ErrorCode::RebaseOverMerge));
    if (steps.size() != listing.commits.size())
        return std::unexpected(AppError(ErrorCode::StaleHistory));
    std::unordered_set<ObjectId> listed;
    for (const auto& c : listing.commits) listed.insert(c.id);
    std::unordered_set<ObjectId> named;
    for (const auto& s : steps) {
        if (!listed.contains(s.commit)) return std::unexpected(AppError(ErrorCode::StaleHistory));
        named.insert(s.commit);
    }
    // With equal counts and only listed ids, a shortfall means a repeated step: for A and B
    // listed, the steps A, A name one commit of two.
    if (named.size() != listed.size()) return std::unexpected(AppError(ErrorCode::StaleHistory));
    return {};
}

std::string shell_single_quote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
        // added and the quoting reopened: it's becomes 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}

std::string write_rebase_todo(std::span<const RebaseStep> steps, std::string_view scratch_folder) {
    // The folder's bytes go to the shell as they are: on Linux a backslash or a non-UTF-8 byte is
    // part of the file name, and rewriting it would name another file.
    std::string folder(scratch_folder);
    // An empty folder gets no slash, which would turn the relative file name into one at the root.
    if (!folder.empty() && folder.back() != '/') folder += '/';

    std::string todo;
    // Holds a reword's exec line until the next kept commit, so the amend comes after the lines
    // folded into that commit. Reword A, fixup B, pick C gives pick A, fixup B, exec, pick C.
    std::string pending_exec;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto& step = steps[i];
        const auto hex = object_id_hex(step.commit);
        if (step.action == RebaseAction::Pick || step.action == RebaseAction::Reword) {
            todo += pending_exec;
            pending_exec.clear();
        }
        todo += todo_word(step.action);
        todo += ' ';
        todo += hex;
        todo += '\n';
        if (step.action == RebaseAction::Reword) {
            // The number is the position among all steps, drops included, counted from 0: a reword
            // in third place reads "message-2". Files must be named by the same count.
            pending_exec = "exec git commit --amend -q -F " +
                           shell_single_quote(folder + "message-" + std::to_string(i)) + "\n";
        }
    }
    // The last reword has no later kept commit to release its exec line.
    todo += pending_exec;
    return todo;
}

std::vector<RebaseStep> reword_steps(std::span<const RebaseCandidate> commits,
                                     const ObjectId& chosen, std::string_view message) {
    std::vector<RebaseStep> steps;
    steps.reserve(commits.size());
    for (auto it = commits.rbegin(); it != commits.rend(); ++it) {
        if (it->id == chosen)
            steps.push_back(
                RebaseStep{it->id, std::string(trim_unicode_end(message)), RebaseAction::Reword});
        else
            steps.push_back(RebaseStep{it->id, std::nullopt, RebaseAction::Pick});
    }
    return steps;
}

}  // namespace wrenlock
