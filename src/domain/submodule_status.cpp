/*
 * Reads the text of git's submodule status into entries and gives each state its output name.
 * parse_submodule_status works line by line: the first character goes through state_of, and the id
 * and path are cut from the rest.
 */
#include "domain/submodule_status.hpp"

#include "core/text.hpp"

namespace wrenlock {

namespace {

SubmoduleState state_of(char32_t status) {
    switch (status) {
        case U'-':
            return SubmoduleState::NotInitialized;
        case U'+':
            return SubmoduleState::Modified;
        case U'U':
            return SubmoduleState::Conflict;
        default:
            return SubmoduleState::UpToDate;
    }
}

}  // namespace

std::string_view submodule_state_name(SubmoduleState state) {
    switch (state) {
        case SubmoduleState::NotInitialized:
            return "notInitialized";
        case SubmoduleState::Modified:
            return "modified";
        case SubmoduleState::Conflict:
            return "conflict";
        case SubmoduleState::UpToDate:
            break;
    }
    return "upToDate";
}

std::vector<SubmoduleEntry> parse_submodule_status(std::string_view text) {
    std::vector<SubmoduleEntry> entries;
    for (auto line : split_output_lines(text)) {
        if (line.empty()) continue;

        std::size_t after_status = 0;
        // The status is taken off before the search for a space, because an up-to-date line starts
        // with a space itself.
        const auto status = next_code_point(line, after_status);
        const auto rest = line.substr(after_status);
        const auto space = rest.find(' ');
        if (space == std::string_view::npos) continue;

        SubmoduleEntry entry;
        entry.state = state_of(status);
        // An id that does not parse leaves this field empty, but the entry is still kept.
        entry.id = parse_object_id(rest.substr(0, space));
        auto path = rest.substr(space + 1);
        // git appends the commit's description in parentheses.
        if (line.ends_with(')')) {
            // The last " (" is used since a path may hold one too: "a (b) (v1)" becomes "a (b)".
            const auto open = path.rfind(" (");
            if (open != std::string_view::npos) path = path.substr(0, open);
        }
        entry.path = std::string(path);
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace wrenlock
