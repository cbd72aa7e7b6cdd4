/*
 * Builds a commit message from separately trimmed parts: subject " Fix " and body "why\n" give
 * "Fix\n\nwhy\n", a blank body just "Fix\n".
 */
#include "domain/commit_message.hpp"

#include "core/text.hpp"

namespace wrenlock {

std::optional<std::string> compose_commit_message(std::string_view subject, std::string_view body) {
    const std::string_view s = trim_unicode(subject);
    if (s.empty()) return std::nullopt;
    const std::string_view b = trim_unicode(body);
    std::string message(s);
    if (!b.empty()) {
        message += "\n\n";
        message += b;
    }
    message += '\n';
    return message;
}

}  // namespace wrenlock
