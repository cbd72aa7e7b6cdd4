#include "core/json_writer.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "core/text.hpp"

namespace wrenlock {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr char kHexDigits[] = "0123456789abcdef";

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    out.push_back('"');
    std::size_t run = 0;  // start of the bytes copied as they are
    std::size_t i = 0;
    const auto flush = [&] { out.append(text.substr(run, i - run)); };
    while (i < text.size()) {
        // Eight bytes at a time past plain printable ASCII, which most text is; the last few
        // bytes as the text's last word (bytes before them may be tested again), or one by one
        // in a text shorter than a word. (Copying the few bytes into a word and reading it back
        // stalled on the copy, a third of the writer's time.)
        while (i + 8 <= text.size() && is_plain_json_word(load_word(text.data() + i))) i += 8;
        if (i >= text.size()) break;
        if (text.size() - i < 8) {
            const bool plain = text.size() >= 8
                                   ? is_plain_json_word(load_word(text.data() + text.size() - 8))
                                   : std::ranges::all_of(text.substr(i), [](char c) {
                                         const auto u = static_cast<unsigned char>(c);
                                         return u >= 0x20 && u < 0x80 && u != '"' && u != '\\';
                                     });
            if (plain) {
                i = text.size();
                break;
            }
        }
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const int length = utf8_sequence_at(text, i);
            if (length > 0) {
                i += static_cast<std::size_t>(length);
                continue;
            }
            // A broken sequence counts as one replaced character; the byte that broke it starts
            // the next one (a bad lead byte is consumed).
            flush();
            out.append(kReplacement);
            i += static_cast<std::size_t>(-length);
            run = i;
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        flush();
        switch (c) {
            case '"':
                out.append("\\\"");
                break;
            case '\\':
                out.append("\\\\");
                break;
            case '\b':
                out.append("\\b");
                break;
            case '\f':
                out.append("\\f");
                break;
            case '\n':
                out.append("\\n");
                break;
            case '\r':
                out.append("\\r");
                break;
            case '\t':
                out.append("\\t");
                break;
            default:
                out.append("\\u00");
                out.push_back(kHexDigits[c >> 4]);
                out.push_back(kHexDigits[c & 0xF]);
        }
        run = ++i;
    }
    flush();
    out.push_back('"');
}

void JsonTextWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
    } else if (!first_) {
        out_.push_back(',');
    }
    first_ = false;
}

void JsonTextWriter::open(char bracket) {
    before_value();
    out_.push_back(bracket);
    firsts_.push_back(first_);
    first_ = true;
}

void JsonTextWriter::close(char bracket) {
    out_.push_back(bracket);
    first_ = firsts_.back();
    firsts_.pop_back();
}

void JsonTextWriter::key(std::string_view name) {
    before_value();
    append_json_string(out_, name);
    out_.push_back(':');
    after_key_ = true;
}

void JsonTextWriter::string(std::string_view text) {
    before_value();
    append_json_string(out_, text);
}

void JsonTextWriter::number(std::int64_t value) {
    before_value();
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out_.append(buffer, end);
}

void JsonTextWriter::number(std::uint64_t value) {
    before_value();
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out_.append(buffer, end);
}

void JsonTextWriter::boolean(bool value) {
    before_value();
    out_.append(value ? "true" : "false");
}

void JsonTextWriter::null() {
    before_value();
    out_.append("null");
}

Json& JsonTreeWriter::place(Json value) {
    if (stack_.empty()) {
        root_ = std::move(value);
        return root_;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
        auto& items = parent.get_ref<Json::array_t&>();
        items.push_back(std::move(value));
        return items.back();
    }
    // Every key of an answer is written once: appended without the lookup operator[] does.
    auto& members = parent.get_ref<Json::object_t&>();
    members.emplace_back(key_, std::move(value));
    return members.back().second;
}

}  // namespace wrenlock
