/*
 * Flattens a tree of Atlassian Document Format nodes into plain text by walking it depth first and
 * appending to one string. Inline nodes add their text, lists build a prefix for each child, and
 * other nodes recurse into their content and may add line breaks. Unknown types still pass on the
 * text inside them.
 */
#include "forge/adf_text.hpp"

#include <algorithm>
#include <initializer_list>

namespace wrenlock {

namespace {

const std::string* string_member(const Json& node, std::string_view key) {
    if (!node.is_object()) return nullptr;
    const auto found = node.find(std::string(key));
    if (found == node.end() || !found->is_string()) return nullptr;
    return &found->get_ref<const std::string&>();
}

const std::string* attribute(const Json& node, std::string_view key) {
    if (!node.is_object()) return nullptr;
    const auto attrs = node.find("attrs");
    if (attrs == node.end()) return nullptr;
    return string_member(*attrs, key);
}

void append(std::string& out, const std::string* text) {
    if (text != nullptr) out += *text;
}

bool is_one_of(std::string_view type, std::initializer_list<std::string_view> types) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

void convert(const Json& node, std::string& out, std::optional<std::string_view> prefix,
             bool in_list, std::size_t depth) {
    // The starting node has depth 0, so nodes down to depth 128 are converted and deeper branches
    // add nothing.
    if (depth > kAdfDepthLimit) return;
    const std::string* type_text = string_member(node, "type");
    const std::string_view type = type_text == nullptr ? std::string_view{} : *type_text;
    // Stands in when "content" is absent or not an array, so the loops below need no null test.
    static const Json kNoChildren = Json::array();
    const Json* children = &kNoChildren;
    if (node.is_object()) {
        const auto content = node.find("content");
        if (content != node.end() && content->is_array()) children = &*content;
    }

    if (type == "text") {
        append(out, string_member(node, "text"));
    } else if (type == "hardBreak") {
        out += '\n';
    } else if (type == "rule") {
        out += "\n\u2014\n";
    } else if (type == "mention") {
        append(out, attribute(node, "text"));
    } else if (type == "emoji") {
        const std::string* text = attribute(node, "text");
        // A missing or empty text falls back to the short name.
        append(out, text != nullptr && !text->empty() ? text : attribute(node, "shortName"));
    } else if (type == "inlineCard" || type == "blockCard") {
        append(out, attribute(node, "url"));
    } else if (type == "bulletList" || type == "orderedList") {
        const bool ordered = type == "orderedList";
        std::size_t position = 0;
        for (const Json& child : *children) {
            // Numbering starts at 1 in each list, nested ones included.
            ++position;
            // The list's own start number is not used.
            const std::string item = ordered ? std::to_string(position) + ". " : "\u2022 ";
            convert(child, out, item, true, depth + 1);
        }
        // Only an outermost list is followed by an extra line break; a nested one would split its
        // parent item.
        if (!in_list) out += '\n';
    } else {
        // Written once, by the item itself: its children are converted without a prefix.
        if (prefix) out += *prefix;
        const bool inner_in_list = in_list || type == "listItem";
        for (const Json& child : *children) {
            convert(child, out, std::nullopt, inner_in_list, depth + 1);
        }
        if (is_one_of(type, {"paragraph", "heading", "codeBlock", "blockquote", "panel", "tableRow",
                             "mediaGroup"})) {
            out += '\n';
        }
        // The second break leaves a blank line after a block outside lists: a paragraph "Hi" gives
        // "Hi\n\n", but as a bullet item it gives "• Hi\n".
        if (!in_list && is_one_of(type, {"paragraph", "heading", "codeBlock", "panel"})) {
            out += '\n';
        }
    }
}

}  // namespace

void adf_to_text(const Json& node, std::string& out, std::optional<std::string_view> item_prefix,
                 bool in_list_item) {
    convert(node, out, item_prefix, in_list_item, 0);
}

}  // namespace wrenlock
