#include "domain/graph_search.hpp"

#include <algorithm>
#include <string>
#include <system_error>
#include <thread>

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

// Lower-cases into `out`, reusing its storage. ASCII text is lowered in the same pass that
// checks it; anything else goes through ICU, so the result is always the full Unicode mapping.
void lower_into(std::string_view text, std::string& out) {
    out.resize(text.size());
    unsigned char seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        seen |= c;
        out[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    if (seen >= 0x80) out = to_lower_unicode(text);
}

bool is_lower_hex(std::string_view term) {
    for (char c : term)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool id_starts_with(const ObjectId& id, std::string_view term) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < term.size(); ++i) {
        const std::uint8_t byte = id.bytes[i / 2];
        const char digit = kHex[i % 2 == 0 ? byte >> 4 : byte & 0x0F];
        if (term[i] != digit) return false;
    }
    return true;
}

// What a query needs per commit, prepared once: the terms, which of them could begin an
// identifier, and which each distinct author name already satisfies.
class QueryMatcher {
  public:
    QueryMatcher(const CommitTable& commits, std::vector<std::string> terms)
        : commits_(commits), terms_(std::move(terms)) {
        for (const auto& t : terms_) id_term_.push_back(t.size() <= 40 && is_lower_hex(t));
        const auto& authors = commits.authors();
        lowered_authors_.resize(authors.size());
        for (std::size_t a = 0; a < authors.size(); ++a)
            lower_into(authors[a], lowered_authors_[a]);
        // A table of answers for every author and term, unless a very long query would make it
        // larger than the history itself.
        if (authors.size() * terms_.size() > kMaxAuthorTable) return;
        author_hits_.resize(authors.size() * terms_.size());
        for (std::size_t a = 0; a < authors.size(); ++a)
            for (std::size_t t = 0; t < terms_.size(); ++t)
                author_hits_[a * terms_.size() + t] = contains(lowered_authors_[a], terms_[t]);
    }

    // `subject` is scratch space owned by the caller's thread.
    bool matches(std::uint32_t c, std::string& subject) const {
        const std::uint32_t author = commits_.author_id(c);
        bool lowered = false;
        for (std::size_t t = 0; t < terms_.size(); ++t) {
            if (author_has(author, t)) continue;
            if (id_term_[t] && id_starts_with(commits_.id(c), terms_[t])) continue;
            if (!lowered) {
                lower_into(commits_.subject(c), subject);
                lowered = true;
            }
            if (subject.find(terms_[t]) == std::string::npos) return false;
        }
        return true;
    }

  private:
    static constexpr std::size_t kMaxAuthorTable = std::size_t{1} << 22;

    bool author_has(std::uint32_t author, std::size_t t) const {
        if (author_hits_.empty()) return contains(lowered_authors_[author], terms_[t]);
        return author_hits_[std::size_t{author} * terms_.size() + t] != 0;
    }

    const CommitTable& commits_;
    std::vector<std::string> terms_;
    std::vector<bool> id_term_;
    std::vector<std::string> lowered_authors_;
    std::vector<std::uint8_t> author_hits_;  // authors × terms, or empty
};

// Marks every commit that matches. Commits are visited in index order, which reads the
// subject arena front to back instead of jumping around it in display order; the range is split
// over a few threads.
std::vector<std::uint8_t> matching_commits(const QueryMatcher& matcher, std::uint32_t count) {
    std::vector<std::uint8_t> hits(count, 0);
    auto scan = [&](std::uint32_t from, std::uint32_t to) {
        std::string subject;
        for (std::uint32_t c = from; c < to; ++c) hits[c] = matcher.matches(c, subject);
    };
    constexpr std::uint32_t kMinChunk = 32768;
    const std::uint32_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::uint32_t parts = std::min({cores, 8u, count / kMinChunk + 1});
    const std::uint32_t chunk = count / parts + 1;
    {
        std::vector<std::jthread> workers;  // joined before `hits` is handed out
        std::uint32_t from = chunk;
        for (; from < count; from += chunk) {
            try {
                workers.emplace_back(scan, from, std::min(count, from + chunk));
            } catch (const std::system_error&) {
                break;  // no thread to be had: the rest is scanned here
            }
        }
        scan(0, std::min(count, chunk));
        if (from < count) scan(from, count);
    }
    return hits;
}

}  // namespace

SearchResult match_search_query(const HistorySnapshot& snap, const GraphLayout& layout,
                                std::string_view query) {
    SearchResult result;
    auto terms = split_terms(to_lower_unicode(query));
    if (terms.empty()) return result;

    const QueryMatcher matcher(snap.commits, std::move(terms));
    auto take = [&](std::uint64_t r) {
        ++result.total;
        if (result.rows.size() < kSearchRowLimit) result.rows.push_back(r);
    };
    const std::size_t rows = layout.row_count();
    const std::uint32_t count = snap.commits.record_count();
    if (rows * 2 < count) {
        // A branch line shows few of the commits: test only those.
        std::string subject;
        for (std::size_t r = 0; r < rows; ++r)
            if (matcher.matches(layout.row_commit[r], subject)) take(r);
        return result;
    }
    const auto hits = matching_commits(matcher, count);
    for (std::size_t r = 0; r < rows; ++r)
        if (hits[layout.row_commit[r]]) take(r);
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
