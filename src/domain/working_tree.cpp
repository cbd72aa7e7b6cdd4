/*
 * Turns NUL-separated git status and numstat output into lists of file changes with line counts,
 * writes them as JSON, and cuts path lists into batches. parse_status_entries builds the staged
 * and unstaged lists, parse_change_counts builds a map keyed by new path, and apply_change_counts
 * joins the two by that path. The map does not say which side it describes, so a list must be
 * paired with the counts of its own diff.
 */
#include "domain/working_tree.hpp"

#include <charconv>

#include "core/text.hpp"

namespace wrenlock {

namespace {

// Splits at single spaces into at most `max_pieces` pieces; the last piece keeps the rest,
// spaces included (paths may hold spaces).
std::vector<std::string_view> split_pieces(std::string_view record, std::size_t max_pieces) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // The loop stops one piece short of the limit, leaving the final push to take the rest. With a
    // limit of 3, "a b c d" gives "a", "b" and "c d".
    while (pieces.size() + 1 < max_pieces) {
        const std::size_t space = record.find(' ', start);
        if (space == std::string_view::npos) break;
        pieces.push_back(record.substr(start, space - start));
        start = space + 1;
    }
    pieces.push_back(record.substr(start));
    return pieces;
}

// The first two characters of the XY piece; "." stands in for a missing one.
std::pair<char32_t, char32_t> status_letters(std::string_view xy) {
    std::size_t pos = 0;
    // x must be read before y, as both calls advance the same `pos`.
    const char32_t x = pos < xy.size() ? next_code_point(xy, pos) : U'.';
    const char32_t y = pos < xy.size() ? next_code_point(xy, pos) : U'.';
    return {x, y};
}

// A file changed on both sides gets one entry in each list. For "RM" the staged entry is Renamed
// with the old path, while the unstaged one is Modified and file_change_from_status drops the old
// path. A "." means no change on that side.
void add_sides(StatusEntries& entries, std::string_view xy, std::string_view path,
               std::optional<std::string_view> old_path) {
    const auto [x, y] = status_letters(xy);
    // Builds a fresh copy on each call, because both sides may need one to move from.
    auto old = [&]() -> std::optional<std::string> {
        if (!old_path) return std::nullopt;
        return std::string(*old_path);
    };
    if (x != U'.') entries.staged.push_back(file_change_from_status(std::string(path), old(), x));
    if (y != U'.') {
        entries.unstaged.push_back(file_change_from_status(std::string(path), old(), y));
    }
}

// git writes "-" instead of a count for binary files; that fails to parse and gives none, which
// to_json shows as null rather than 0. The plus is removed by hand because from_chars does not
// accept one.
std::optional<std::uint32_t> parse_count(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

Json optional_count(const std::optional<std::uint32_t>& count) {
    return count ? Json(*count) : Json(nullptr);
}

}  // namespace

std::string_view file_status_name(FileStatus status) {
    switch (status) {
        case FileStatus::Added:
            return "added";
        case FileStatus::Modified:
            return "modified";
        case FileStatus::Deleted:
            return "deleted";
        case FileStatus::Renamed:
            return "renamed";
        case FileStatus::Copied:
            return "copied";
        case FileStatus::TypeChanged:
            return "typeChanged";
    }
    // Reached only by a value outside the enumerators; the result agrees with the default of
    // file_status_from_letter.
    return "modified";
}

FileStatus file_status_from_letter(char32_t letter) {
    switch (letter) {
        case U'A':
            return FileStatus::Added;
        case U'D':
            return FileStatus::Deleted;
        case U'R':
            return FileStatus::Renamed;
        case U'C':
            return FileStatus::Copied;
        case U'T':
            return FileStatus::TypeChanged;
        default:
            return FileStatus::Modified;
    }
}

FileChange file_change_from_status(std::string path, std::optional<std::string> old_path,
                                   char32_t letter) {
    FileChange change;
    change.path = std::move(path);
    if (letter == U'R' || letter == U'C') change.old_path = std::move(old_path);
    change.status = file_status_from_letter(letter);
    return change;
}

void to_json(Json& out, const FileChange& change) {
    out = Json::object();
    out["path"] = change.path;
    out["oldPath"] = change.old_path ? Json(*change.old_path) : Json(nullptr);
    out["status"] = file_status_name(change.status);
    out["untracked"] = change.untracked;
    out["conflicted"] = change.conflicted;
    out["additions"] = optional_count(change.additions);
    out["deletions"] = optional_count(change.deletions);
}

StatusEntries parse_status_entries(std::string_view output) {
    std::vector<std::string_view> records;
    std::size_t start = 0;
    while (start <= output.size()) {
        std::size_t nul = output.find('\0', start);
        if (nul == std::string_view::npos) nul = output.size();
        // Empty records are dropped here, which is what makes record.front() below valid.
        if (nul > start) records.push_back(output.substr(start, nul - start));
        start = nul + 1;
    }

    StatusEntries entries;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::string_view record = records[i];
        switch (record.front()) {
            case '1':
            case '2': {
                const bool renamed = record.front() == '2';
                // The source path of a rename or copy is the next record; it is never a
                // record of its own.
                std::optional<std::string_view> old_path;
                // The source path is consumed before the record is checked, so even a malformed
                // rename does not leave it behind. Otherwise a source path such as "1.txt" would
                // be read as a record of type '1'.
                if (renamed && i + 1 < records.size()) old_path = records[++i];
                // The path is the ninth piece of an ordinary record and the tenth of a rename,
                // which has a score before it. Capping the split there keeps a path such as "a
                // b.txt" whole.
                const auto pieces = split_pieces(record, renamed ? 10 : 9);
                // pieces[1] holds the two status letters, so at least one more piece is needed to
                // serve as the path.
                if (pieces.size() < 3) break;
                add_sides(entries, pieces[1], pieces.back(), old_path);
                break;
            }
            case 'u': {
                // An unmerged record has ten pieces before its path. Its two letters are not used:
                // the file is listed once, as unstaged and conflicted.
                const auto pieces = split_pieces(record, 11);
                FileChange change;
                change.path = std::string(pieces.back());
                change.status = FileStatus::Modified;
                change.conflicted = true;
                entries.unstaged.push_back(std::move(change));
                break;
            }
            case '?': {
                std::size_t pos = 0;
                // Steps over the question mark, then over the separator after it; what remains is
                // the path, spaces included.
                next_code_point(record, pos);
                if (pos >= record.size()) break;  // fewer than two characters
                next_code_point(record, pos);
                FileChange change;
                change.path = std::string(record.substr(pos));
                change.status = FileStatus::Added;
                change.untracked = true;
                entries.unstaged.push_back(std::move(change));
                break;
            }
            default:
                // Other record types, such as the "#" header lines and "!" for ignored files, add
                // nothing.
                break;
        }
    }
    return entries;
}

ChangeCounts parse_change_counts(std::string_view output) {
    std::vector<std::string_view> records;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t nul = output.find('\0', start);
        if (nul == std::string_view::npos) nul = output.size();
        // Unlike in parse_status_entries, empty records are kept. A final NUL still adds none,
        // because the loop ends once `start` reaches the size.
        records.push_back(output.substr(start, nul - start));
        start = nul + 1;
    }

    ChangeCounts counts;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::string_view record = records[i];
        const std::size_t tab1 = record.find('\t');
        if (tab1 == std::string_view::npos) continue;
        const std::size_t tab2 = record.find('\t', tab1 + 1);
        if (tab2 == std::string_view::npos) continue;
        // Only the first two tabs separate fields, so a path may contain tabs itself.
        std::string_view path = record.substr(tab2 + 1);
        if (path.empty()) {
            // A rename: the old path, then the new path, follow as records of their own.
            ++i;
            // `i` stands on the old path here and moves on to the new one. The records "3 TAB 1
            // TAB", "old", "new" store 3 and 1 under "new", and the loop continues after it.
            path = i + 1 < records.size() ? records[++i] : std::string_view{};
        }
        counts[std::string(path)] =
            LineCounts{parse_count(record.substr(0, tab1)),
                       parse_count(record.substr(tab1 + 1, tab2 - tab1 - 1))};
    }
    return counts;
}

void apply_change_counts(std::vector<FileChange>& changes, const ChangeCounts& counts) {
    if (changes.empty() || counts.empty()) return;
    for (FileChange& change : changes) {
        const auto found = counts.find(change.path);
        // A path without counts, such as an untracked file that the diff does not list, keeps the
        // values it had.
        if (found == counts.end()) continue;
        change.additions = found->second.additions;
        change.deletions = found->second.deletions;
    }
}

void to_json(Json& out, const WorkingChanges& changes) {
    auto list = [](const std::vector<FileChange>& items) {
        Json array = Json::array();
        for (const FileChange& item : items) array.push_back(Json(item));
        return array;
    };
    out = Json::object();
    out["staged"] = list(changes.staged);
    out["unstaged"] = list(changes.unstaged);
    // The totals come from their own fields, not from the array sizes, because the lists may be
    // capped.
    out["totalStaged"] = changes.total_staged;
    out["totalUnstaged"] = changes.total_unstaged;
}

std::vector<std::pair<std::size_t, std::size_t>> path_batches(std::span<const std::string> paths,
                                                              std::size_t limit) {
    std::vector<std::pair<std::size_t, std::size_t>> batches;
    std::size_t begin = 0;
    std::size_t total = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::size_t length = paths[i].size();
        // `i > begin` keeps a batch from being closed while empty, so a path longer than the limit
        // still gets one. With a limit of 10 and three paths of 4 bytes, the total is 5, then 10;
        // the third would make 14, so [0, 2) is closed and [2, 3) follows.
        if (i > begin && total + length > limit) {
            batches.emplace_back(begin, i);
            begin = i;
            total = 0;
        }
        total += length + 1;
    }
    // Closes the batch still open after the loop; an empty path list has none and returns no
    // batches.
    if (begin < paths.size()) batches.emplace_back(begin, paths.size());
    return batches;
}

}  // namespace wrenlock
