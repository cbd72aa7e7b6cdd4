/*
 * Turns git's porcelain blame output into one record per source line and writes the result as
 * JSON. The parser walks the text once: a header line selects a commit's entry, metadata lines
 * fill it, and a tab line copies it into a finished BlameLine. Metadata must therefore come before
 * the content it describes. One writer template serves both the tree and the text form, so the two
 * cannot drift apart.
 */
#include "domain/blame.hpp"

#include <unordered_map>

#include "core/json_writer.hpp"
#include "domain/history_ops.hpp"

namespace wrenlock {

namespace {

struct CommitEntry {
    std::optional<ObjectId> id;  // absent for git's all-zero "not committed yet" id
    std::string author;
    std::int64_t author_time = 0;
    std::string summary;
};

bool is_hex_id(std::string_view word) {
    if (word.size() != 40) return false;
    for (char c : word) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

}  // namespace

std::vector<BlameLine> parse_blame_porcelain(std::string_view text) {
    std::vector<BlameLine> lines;
    // Keys point into `text`, which outlives the map.
    std::unordered_map<std::string_view, CommitEntry> commits;
    // Stays valid while more commits are added, because unordered_map never moves its elements on
    // a rehash. Null until the first header line.
    CommitEntry* current = nullptr;
    auto entry = [&](std::string_view key) -> CommitEntry& {
        // try_emplace leaves an existing entry alone, so a repeated header does not wipe the
        // author and summary already read.
        auto [it, inserted] = commits.try_emplace(key);
        if (inserted) {
            auto id = parse_object_id(key);
            if (id && !id->is_zero()) it->second.id = *id;
        }
        return it->second;
    };

    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const auto line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        // Source text always follows a tab, so a source line reading "author x" cannot pass for
        // metadata. An empty source line is a lone tab, so skipping empty lines above loses none.
        if (line.front() == '\t') {
            auto content = line.substr(1);
            if (content.ends_with('\r')) content.remove_suffix(1);
            BlameLine out;
            if (current) {
                out.commit = current->id;
                out.author = current->author;
                out.author_time = current->author_time;
                out.summary = current->summary;
            }
            out.content = std::string(content);
            lines.push_back(std::move(out));
        } else if (line.starts_with("author ")) {
            // The space in the prefix keeps "author-mail" and "author-time" lines out of this
            // branch.
            if (current) current->author = std::string(line.substr(7));
        } else if (line.starts_with("author-time ")) {
            if (current) current->author_time = parse_signed_decimal(line.substr(12)).value_or(0);
        } else if (line.starts_with("summary ")) {
            if (current) current->summary = std::string(line.substr(8));
        } else {
            // Without a space, find gives npos and the whole line is the word. Other metadata,
            // such as "filename a.c", fails the 40-digit test and leaves `current` as it was.
            const auto word = line.substr(0, line.find(' '));
            if (is_hex_id(word)) current = &entry(word);
        }
    }
    return lines;
}

namespace {

template <class W>
void write_blame(W& w, const FileBlame& blame) {
    w.begin_object();
    w.key("kind");
    switch (blame.kind) {
        case FileBlame::Kind::Binary:
            w.string("binary");
            w.end_object();
            return;
        case FileBlame::Kind::TooLarge:
            w.string("tooLarge");
            w.end_object();
            return;
        case FileBlame::Kind::Lines:
            break;
    }
    w.string("lines");
    w.key("lines");
    w.begin_array();
    std::string hex;
    for (const auto& line : blame.lines) {
        w.begin_object();
        w.key("commit");
        if (line.commit) {
            hex = object_id_hex(*line.commit);
            w.string(hex);
            w.key("shortId");
            // A fixed seven-digit prefix; nothing here checks that it is unique in the repository.
            w.string(std::string_view(hex).substr(0, 7));
        } else {
            w.null();
            w.key("shortId");
            w.null();
        }
        w.key("author");
        w.string(line.author);
        w.key("timestamp");
        write_number(w, line.author_time);
        w.key("summary");
        w.string(line.summary);
        w.key("content");
        w.string(line.content);
        w.end_object();
    }
    w.end_array();
    w.end_object();
}

}  // namespace

void to_json(Json& out, const FileBlame& blame) {
    out = json_value_of([&](auto& w) { write_blame(w, blame); });
}

std::string blame_text(const FileBlame& blame) {
    return json_text_of([&](auto& w) { write_blame(w, blame); });
}

}  // namespace wrenlock
