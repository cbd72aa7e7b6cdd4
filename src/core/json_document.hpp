#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace wrenlock {

// The kinds of a JsonDocument's values; whole numbers below zero are Signed, as Json keeps them.
enum class JsonKind : std::uint8_t {
    Null,
    Boolean,
    Unsigned,
    Signed,
    Float,
    String,
    Array,
    Object
};

namespace json_detail {

// Where a string's text lies in the document's text.
struct TextSpan {
    std::uint32_t offset, length;
};

// One value: a container's members follow it, each object member as its key then its value.
struct Entry {
    JsonKind kind = JsonKind::Null;
    bool escaped = false;    // a string holding an escape
    std::uint32_t next = 0;  // the entry after this value and all it contains
    union {
        TextSpan text;
        std::uint64_t unsigned_value = 0;
        std::int64_t signed_value;
        double float_value;
        std::uint64_t count;
    };
};

struct Data {
    std::string text;
    std::vector<Entry> entries;
};

}  // namespace json_detail

class JsonElements;
class JsonMembers;

// Whether an object's key is `name`: length and first byte first, where most keys differ, before
// a call to compare the rest.
inline bool is_json_key(std::string_view key, std::string_view name) {
    return key.size() == name.size() && (key.empty() || key[0] == name[0]) && key == name;
}

// One value of a JsonDocument: two words, cheap to copy, valid while the document lives.
class JsonView {
  public:
    JsonKind kind() const { return entry().kind; }
    bool is_null() const { return kind() == JsonKind::Null; }
    bool is_boolean() const { return kind() == JsonKind::Boolean; }
    bool is_string() const { return kind() == JsonKind::String; }
    bool is_array() const { return kind() == JsonKind::Array; }
    bool is_object() const { return kind() == JsonKind::Object; }
    bool is_number_unsigned() const { return kind() == JsonKind::Unsigned; }
    // Any whole number, as Json's is_number_integer.
    bool is_number_integer() const {
        return kind() == JsonKind::Unsigned || kind() == JsonKind::Signed;
    }
    bool is_number_float() const { return kind() == JsonKind::Float; }

    // Each meaningful only for its kind.
    bool boolean() const { return entry().unsigned_value != 0; }
    std::uint64_t unsigned_value() const { return entry().unsigned_value; }
    std::int64_t signed_value() const { return entry().signed_value; }
    double float_value() const { return entry().float_value; }

    // A string's text: a view of the document's own bytes, or, when it holds an escape, of
    // `scratch` holding it decoded.
    std::string_view text(std::string& scratch) const {
        const auto& e = entry();
        if (e.escaped) return decoded_text(scratch);
        return {document_->text.data() + e.text.offset, e.text.length};
    }

    // Elements of an array, members of an object; 0 for anything else.
    std::size_t size() const;
    // The value of the member `key` of an object (the last one when the key is repeated, the
    // value Json keeps); nothing when absent or not an object.
    std::optional<JsonView> member(std::string_view key) const;
    std::optional<JsonView> element(std::size_t index) const;
    // Empty unless an array.
    JsonElements elements() const;
    // Every member as written, repeated keys included; empty unless an object.
    JsonMembers members() const;

    // The tree parse_service_json gives for this value.
    Json to_json() const;

  private:
    friend class JsonDocument;
    friend class JsonElements;
    friend class JsonMembers;
    JsonView(const json_detail::Data* document, std::uint32_t index)
        : document_(document), index_(index) {}
    const json_detail::Entry& entry() const { return document_->entries[index_]; }
    std::string_view decoded_text(std::string& scratch) const;

    const json_detail::Data* document_;
    std::uint32_t index_;
};

class JsonElements {
  public:
    class iterator {
      public:
        JsonView operator*() const { return {document_, index_}; }
        iterator& operator++() {
            index_ = document_->entries[index_].next;
            return *this;
        }
        bool operator==(const iterator&) const = default;

      private:
        friend class JsonElements;
        iterator(const json_detail::Data* document, std::uint32_t index)
            : document_(document), index_(index) {}
        const json_detail::Data* document_;
        std::uint32_t index_;
    };
    JsonElements() = default;  // no elements
    iterator begin() const { return {document_, first_}; }
    iterator end() const { return {document_, end_}; }
    bool empty() const { return first_ == end_; }

  private:
    friend class JsonView;
    JsonElements(const json_detail::Data* document, std::uint32_t first, std::uint32_t end)
        : document_(document), first_(first), end_(end) {}
    const json_detail::Data* document_ = nullptr;
    std::uint32_t first_ = 0, end_ = 0;
};

class JsonMembers {
  public:
    struct Member {
        JsonView key;  // a string
        JsonView value;
    };
    class iterator {
      public:
        Member operator*() const { return {{document_, index_}, {document_, index_ + 1}}; }
        iterator& operator++() {
            index_ = document_->entries[index_ + 1].next;
            return *this;
        }
        bool operator==(const iterator&) const = default;

      private:
        friend class JsonMembers;
        iterator(const json_detail::Data* document, std::uint32_t index)
            : document_(document), index_(index) {}
        const json_detail::Data* document_;
        std::uint32_t index_;
    };
    iterator begin() const { return {document_, first_}; }
    iterator end() const { return {document_, end_}; }

  private:
    friend class JsonView;
    JsonMembers(const json_detail::Data* document, std::uint32_t first, std::uint32_t end)
        : document_(document), first_(first), end_(end) {}
    const json_detail::Data* document_;
    std::uint32_t first_, end_;
};

// A service answer read in one pass into a flat list of its values, with no node allocated per
// value: readers take the fields they need through JsonView, strings straight from the text.
// Accepts exactly what parse_json_quick accepts with repeated keys allowed, and reads to the same
// values (the differential test checks it).
class JsonDocument {
  public:
    static std::optional<JsonDocument> read(std::string text, std::size_t max_depth = 512);
    // `read` into the room of `spent`, a document no longer looked at (its views die with it):
    // the pages of a listing reuse one list of values instead of each allocating its own.
    static std::optional<JsonDocument> read(std::string text, JsonDocument&& spent,
                                            std::size_t max_depth = 512);

    JsonView root() const { return {data_.get(), 0}; }

    // The text's buffer, for filling again; the document's views die with it.
    std::string release_text() { return std::move(data_->text); }

    JsonDocument(JsonDocument&&) = default;
    JsonDocument& operator=(JsonDocument&&) = default;

  private:
    JsonDocument() = default;
    static std::optional<JsonDocument> read_into(std::unique_ptr<json_detail::Data> data,
                                                 std::string text, std::size_t max_depth);

    // Behind a pointer so that moving the document leaves its views valid.
    std::unique_ptr<json_detail::Data> data_;
};

// A string value's text, for readers written once for a tree and for a document.
inline std::string_view json_text(const Json& value, std::string&) {
    return value.get_ref<const std::string&>();
}
inline std::string_view json_text(JsonView value, std::string& scratch) {
    return value.text(scratch);
}

}  // namespace wrenlock
