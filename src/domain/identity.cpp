/*
 * Writes an author or committer as JSON through the shared writer template, and checks a name or
 * email by decoded code points, so UTF-8 continuation bytes are not taken for controls.
 */
#include "domain/identity.hpp"

#include "core/text.hpp"

namespace wrenlock {

void to_json(Json& out, const Identity& identity) {
    out = json_value_of([&](auto& w) { write_identity(w, identity); });
}

bool validate_identity(std::string_view value) {
    if (value.empty() || value.front() == '-') return false;
    std::size_t pos = 0;
    while (pos < value.size()) {
        const char32_t cp = next_code_point(value, pos);
        if (cp == U'<' || cp == U'>' || cp < 32 || (cp >= 127 && cp <= 159)) return false;
    }
    return true;
}

}  // namespace wrenlock
