#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/object_id.hpp"

namespace wrenlock {

struct BlameLine {
    std::optional<ObjectId> commit;  // absent for a line not committed yet
    std::string author;
    std::int64_t author_time = 0;
    std::string summary;
    std::string content;  // without its line break

    bool operator==(const BlameLine&) const = default;
};

struct FileBlame {
    enum class Kind : std::uint8_t { Binary, TooLarge, Lines };
    Kind kind = Kind::Lines;
    std::vector<BlameLine> lines;

    bool operator==(const FileBlame&) const = default;
};

// git blame's porcelain output, decoded as UTF-8. git prints a commit's author and summary only
// with its first group of lines; later groups get them from the earlier one.
std::vector<BlameLine> parse_blame_porcelain(std::string_view text);

// {"kind": "binary"} | {"kind": "tooLarge"} | {"kind": "lines", "lines": [...]}
void to_json(Json& j, const FileBlame& blame);
// The same JSON as text, written without a tree.
std::string blame_text(const FileBlame& blame);

}  // namespace wrenlock
