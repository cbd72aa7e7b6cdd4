#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/json.hpp"

namespace wrenlock {

// Two writers with one interface, so one function writes an answer either as JSON text or as a
// JSON value. The text is byte for byte what dump_json gives for the value: compact, UTF-8 kept,
// the same escapes, invalid UTF-8 replaced by U+FFFD the same way. Large, hot answers are
// written as text and passed on without a tree being built, copied and freed.

// Appends `text` as a JSON string (quotes included).
void append_json_string(std::string& out, std::string_view text);

class JsonTextWriter {
  public:
    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }
    void key(std::string_view name);
    void string(std::string_view text);
    void number(std::int64_t value);
    void number(std::uint64_t value);
    void boolean(bool value);
    void null();

    // The text to which the caller appends one value whole, already JSON (the hot arrays of
    // large answers, written in larger pieces than one call per token); what goes before a
    // value is written first.
    std::string& value_text() {
        before_value();
        return out_;
    }

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }
    void reserve(std::size_t bytes) { out_.reserve(bytes); }

  private:
    void before_value();
    void open(char bracket);
    void close(char bracket);

    std::string out_;
    bool first_ = true;       // nothing written yet in the open container
    bool after_key_ = false;  // a key is waiting for its value
    std::vector<bool> firsts_;
};

// Values written one by one into one text as they come, then given as an array in an order
// known only once all are in: a listing writes each record while its next page is on its way.
class JsonPieces {
  public:
    JsonPieces() { text_.begin_array(); }

    // Writes the next piece: `write(JsonTextWriter&)` writes one value.
    template <class Write>
    void add(Write&& write) {
        std::size_t start = text_.text().size();
        write(text_);
        if (text_.text()[start] == ',') ++start;
        spans_.push_back({start, text_.text().size() - start});
    }
    std::size_t size() const { return spans_.size(); }
    // Forgets the pieces from number `count` on; their text stays unused.
    void drop_from(std::size_t count) { spans_.resize(count); }

    // The array of the pieces numbered in `order`, in that order.
    template <class Order>
    std::string array(const Order& order) const {
        const std::string& text = text_.text();
        std::string out;
        out.reserve(text.size() + 1);
        out.push_back('[');
        for (const auto number : order) {
            if (out.size() > 1) out.push_back(',');
            const Span& span = spans_[number];
            out.append(text, span.offset, span.length);
        }
        out.push_back(']');
        return out;
    }

  private:
    struct Span {
        std::size_t offset, length;
    };
    JsonTextWriter text_;
    std::vector<Span> spans_;
};

class JsonTreeWriter {
  public:
    void begin_object() { open(Json::value_t::object); }
    void end_object() { stack_.pop_back(); }
    void begin_array() { open(Json::value_t::array); }
    void end_array() { stack_.pop_back(); }
    void key(std::string_view name) { key_ = name; }
    void string(std::string_view text) { place(Json(std::string(text))); }
    void number(std::int64_t value) { place(Json(value)); }
    void number(std::uint64_t value) { place(Json(value)); }
    void boolean(bool value) { place(Json(value)); }
    void null() { place(Json(nullptr)); }

    Json take() { return std::move(root_); }

  private:
    Json& place(Json value);
    void open(Json::value_t kind) { stack_.push_back(&place(Json(kind))); }

    Json root_;
    std::vector<Json*> stack_;  // each open container lives in its parent, unchanged while open
    std::string key_;
};

// One writing function run through one writer or the other: `write` takes the writer (auto&).
template <class F>
Json json_value_of(F&& write) {
    JsonTreeWriter w;
    write(w);
    return w.take();
}
template <class F>
std::string json_text_of(F&& write) {
    JsonTextWriter w;
    write(w);
    return w.take();
}

// Writers of the signed and unsigned sizes the answers hold, so callers need no casts.
template <class W, class N>
requires std::is_integral_v<N> &&(!std::is_same_v<N, bool>)void write_number(W& writer, N value) {
    if constexpr (std::is_signed_v<N>)
        writer.number(static_cast<std::int64_t>(value));
    else
        writer.number(static_cast<std::uint64_t>(value));
}

}  // namespace wrenlock
