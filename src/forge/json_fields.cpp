#include "forge/json_fields.hpp"

#include "core/text.hpp"
#include "domain/forge_validators.hpp"

namespace wrenlock {

std::optional<std::string> text_field(const Json& value, std::string_view pointer) {
    const Json* found = value_at_pointer(value, pointer);
    if (found == nullptr || !found->is_string()) return std::nullopt;
    const std::string_view text = trim_unicode(found->get_ref<const std::string&>());
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

std::optional<std::uint64_t> unsigned_field(const Json& value, std::string_view pointer) {
    const Json* found = value_at_pointer(value, pointer);
    if (found == nullptr) return std::nullopt;
    if (found->is_number_unsigned()) return found->get<std::uint64_t>();
    if (found->is_number_integer()) {
        const auto number = found->get<std::int64_t>();
        if (number >= 0) return static_cast<std::uint64_t>(number);
    }
    return std::nullopt;
}

std::optional<bool> boolean_field(const Json& value, std::string_view pointer) {
    const Json* found = value_at_pointer(value, pointer);
    if (found == nullptr || !found->is_boolean()) return std::nullopt;
    return found->get<bool>();
}

std::optional<std::string> https_field(const Json& value, std::string_view pointer) {
    auto text = text_field(value, pointer);
    if (!text || !text->starts_with("https://")) return std::nullopt;
    return text;
}

const Json& array_field(const Json& value, std::string_view pointer) {
    static const Json empty = Json::array();
    const Json* found = value_at_pointer(value, pointer);
    if (found == nullptr || !found->is_array()) return empty;
    return *found;
}

}  // namespace wrenlock
