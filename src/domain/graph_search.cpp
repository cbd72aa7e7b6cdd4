#include "domain/graph_search.hpp"

#include <string>

#include "core/text.hpp"

namespace wrenlock {

namespace {

std::vector<std::string> split_terms(std::string_view text) {
    std::vector<std::string> terms;
    std::size_t pos = 0;
    std::size_t start = std::string_view::npos;
    while (pos < text.size()) {
        const std::size_t at = pos;
        const bool space = is_unicode_white_space(next_code_point(text, pos));
        if (space) {
            if (start != std::string_view::npos) terms.emplace_back(text.substr(start, at - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = at;
        }
    }
    if (start != std::string_view::npos) terms.emplace_back(text.substr(start));
    return terms;
}

// Lower-cases into `out`, reusing its storage: ASCII text needs no case tables.
void lower_into(std::string_view text, std::string& out) {
    bool ascii = true;
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (!ascii) {
        out = to_lower_unicode(text);
        return;
    }
    out.assign(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

bool id_starts_with(const ObjectId& id, std::string_view term) {
    static constexpr char kHex[] = "0123456789abcdef";
    if (term.size() > 40) return false;
    for (std::size_t i = 0; i < term.size(); ++i) {
        const std::uint8_t byte = id.bytes[i / 2];
        const char digit = kHex[i % 2 == 0 ? byte >> 4 : byte & 0x0F];
        if (term[i] != digit) return false;
    }
    return true;
}

}  // namespace

SearchResult match_search_query(const HistorySnapshot& snap, const GraphLayout& layout,
                                std::string_view query) {
    SearchResult result;
    const auto terms = split_terms(to_lower_unicode(query));
    if (terms.empty()) return result;

    const auto& commits = snap.commits;
    std::vector<std::string> authors(commits.authors().size());
    for (std::size_t a = 0; a < authors.size(); ++a) lower_into(commits.authors()[a], authors[a]);

    std::string subject;
    const std::size_t rows = layout.row_count();
    for (std::size_t r = 0; r < rows; ++r) {
        const auto c = layout.row_commit[r];
        lower_into(commits.subject(c), subject);
        const auto& author = authors[commits.author_id(c)];
        bool all = true;
        for (const auto& term : terms) {
            if (subject.find(term) != std::string::npos || author.find(term) != std::string::npos ||
                id_starts_with(commits.id(c), term))
                continue;
            all = false;
            break;
        }
        if (!all) continue;
        ++result.total;
        if (result.rows.size() < kSearchRowLimit) result.rows.push_back(r);
    }
    return result;
}

std::optional<std::uint64_t> locate_row(const HistorySnapshot& snap, const GraphLayout& layout,
                                        const ObjectId& id) {
    if (snap.commits.empty() || layout.row_count() == 0) return std::nullopt;
    const auto c = snap.commits.find(id);
    if (!c) return std::nullopt;
    for (std::size_t r = 0; r < layout.row_count(); ++r)
        if (layout.row_commit[r] == *c) return r;
    return std::nullopt;
}

}  // namespace wrenlock
