#pragma once

#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/json_writer.hpp"

namespace wrenlock {

// An author or committer: the global git identity, or a signature of a commit.
struct Identity {
    std::string name;
    std::string email;

    bool operator==(const Identity&) const = default;
};

// {name, email}, through either writer of core/json_writer.
template <class W>
void write_identity(W& w, const Identity& identity) {
    w.begin_object();
    w.key("name");
    w.string(identity.name);
    w.key("email");
    w.string(identity.email);
    w.end_object();
}
void to_json(Json& j, const Identity& identity);

// Not empty, no leading "-", neither "<" nor ">", no control character (below 32, 127 to 159).
bool validate_identity(std::string_view value);

}  // namespace wrenlock
