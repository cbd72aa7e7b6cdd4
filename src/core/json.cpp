/*
 * Reads JSON text in three ways and offers helpers over the result. `parse_json_strict` drives the
 * nlohmann parser and returns an error text; `parse_json_quick` builds the same kind of tree by
 * hand, and `JsonDocument` fills a flat list of entries that `JsonView` walks, both failing
 * without a reason. The two hand-written readers share `JsonLexer`, which moves one pointer
 * through the text. The functions at the end write values out, describe them for error messages
 * and fetch numbers or members with checks.
 */
#include "core/json.hpp"

#include <fmt/format.h>
#include <locale.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <unordered_map>
#include <vector>

#include "core/json_document.hpp"
#include "core/text.hpp"

namespace wrenlock {

namespace {

// Builds the tree from the library's parse events. `stack_` points at the containers still open,
// innermost last. Those pointers stay valid because only the innermost container grows: its parent
// gets no new element until the child is closed.
class StrictSax {
  public:
    explicit StrictSax(JsonReadOptions options) : options_(options) {}

    // Returning true from a handler tells the parser to go on; false stops it, and `error_` then
    // holds the reason.
    bool null() { return put(Json(nullptr)); }
    bool boolean(bool v) { return put(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
    bool number_float(Json::number_float_t v, const std::string&) { return put(Json(v)); }
    bool string(std::string& v) { return put(Json(std::move(v))); }
    bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))); }

    bool start_object(std::size_t) { return open(Json::object()); }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_array() { return close(); }

    bool key(std::string& k) {
        // The parser reports a key only inside an object, so the stack is not empty here and its
        // top is that object.
        auto& obj = *stack_.back();
        if (options_.refuse_duplicate_keys && obj.contains(k)) {
            error_ = fmt::format("duplicate field `{}`", k);
            return false;
        }
        // Kept until the value's own event arrives, when `place` uses it to find the slot.
        pending_key_ = std::move(k);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        error_ = ex.what();
        return false;
    }

    Json root;
    std::string error_;

  private:
    // Puts a value where the parse currently stands and returns its address in the tree, which
    // `open` needs for the stack.
    Json* place(Json&& v) {
        if (stack_.empty()) {
            root = std::move(v);
            return &root;
        }
        auto& top = *stack_.back();
        if (top.is_array()) {
            top.push_back(std::move(v));
            return &top.back();
        }
        // For a repeated key this finds the existing slot, so the member keeps its first position
        // and takes the last value.
        auto& slot = top[pending_key_];
        slot = std::move(v);
        return &slot;
    }
    bool put(Json&& v) {
        place(std::move(v));
        return true;
    }
    bool open(Json&& v) {
        // Only containers count towards the depth: with a limit of 2, `[[1]]` passes and the third
        // bracket of `[[[1]]]` is refused.
        if (stack_.size() >= options_.max_depth) {
            error_ = "recursion limit exceeded";
            return false;
        }
        stack_.push_back(place(std::move(v)));
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }

    JsonReadOptions options_;
    std::vector<Json*> stack_;
    std::string pending_key_;
};

// The tokens of a JSON text. Every rule mirrors what the library's lexer accepts, so that the
// quick reader, the document reader and parse_json_strict agree on every input (the
// differential test and fuzz targets check it).
class JsonLexer {
  public:
    // `at` must point into `text`; it lets a caller start in the middle, as `decoded_text` does at
    // a string's opening quote.
    JsonLexer(std::string_view text, const char* at)
        : text_(text), p_(at), end_(text.data() + text.size()) {}

    // Only the value field that matches `kind` is meaningful.
    struct Number {
        JsonKind kind = JsonKind::Unsigned;
        std::uint64_t unsigned_value = 0;
        std::int64_t signed_value = 0;
        double float_value = 0;
    };

    void skip_bom() {
        if (end_ - p_ >= 3 && std::string_view(p_, 3) == "\xEF\xBB\xBF") p_ += 3;
    }

    void skip_space() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    // The library's lexer reads a NUL byte where a token would start as the end of input.
    bool at_document_end() const { return p_ == end_ || *p_ == '\0'; }

    // The length is compared first so that the view does not reach past the end. What follows the
    // word is not looked at: in `truex` the literal matches and the caller then stumbles over the
    // `x`.
    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() ||
            std::string_view(p_, word.size()) != word)
            return false;
        p_ += word.size();
        return true;
    }

    // A string from its opening quote, decoded into `out` unless it is null (then only checked);
    // `escaped` tells whether it held a backslash escape.
    bool string(std::string* out, bool& escaped) {
        ++p_;  // the opening quote
        while (true) {
            // Start of a stretch that needs no decoding, so that it can be appended in one go
            // rather than byte by byte.
            const char* run = p_;
            // Eight bytes at a time past plain ASCII, which most of a service's text is, and in
            // the last word straight to the byte that ends the run.
            while (end_ - p_ >= 8) {
                // For a word such as `abc"defg` the prefix is 3: the pointer lands on the quote,
                // this loop ends and the one below stops at once.
                const unsigned plain = plain_json_prefix(load_word(p_));
                p_ += plain;
                if (plain < 8) break;
            }
            while (p_ != end_ && kPlain[static_cast<unsigned char>(*p_)]) ++p_;
            if (out != nullptr) out->append(run, static_cast<std::size_t>(p_ - run));
            // The text ended before a closing quote.
            if (p_ == end_) return false;
            // The byte is not plain, so it is a quote, a backslash, a control character or the
            // start of a multibyte sequence. The first ends the string, a control character is
            // refused, and the others are consumed before the next run begins.
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c == '\\') {
                ++p_;
                escaped = true;
                if (!escape(out)) return false;
            } else if (c < 0x20 || !multibyte(out)) {
                return false;
            }
        }
    }

    // The caller has checked that a byte is there. The token's extent is found by the JSON grammar
    // first and converted afterwards, because the conversion functions accept forms that JSON does
    // not.
    bool number(Number& out) {
        const char* start = p_;
        bool negative = false;
        if (*p_ == '-') {
            negative = true;
            ++p_;
        }
        if (p_ == end_ || !digit(*p_)) return false;
        // A leading zero stands alone: in `01` the number ends after the `0`, and the caller
        // refuses the `1` as neither a separator nor an end.
        if (*p_ == '0') {
            ++p_;
        } else {
            while (p_ != end_ && digit(*p_)) ++p_;
        }
        bool whole = true;
        if (p_ != end_ && *p_ == '.') {
            whole = false;
            ++p_;
            if (p_ == end_ || !digit(*p_)) return false;
            while (p_ != end_ && digit(*p_)) ++p_;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            whole = false;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !digit(*p_)) return false;
            while (p_ != end_ && digit(*p_)) ++p_;
        }
        if (whole) {
            // A whole number out of its 64-bit range is read as a float, as the library does.
            if (negative) {
                // The range starts at the minus sign, which from_chars reads itself, so the lowest
                // 64-bit value converts without a separate negation.
                if (std::from_chars(start, p_, out.signed_value).ec == std::errc()) {
                    out.kind = JsonKind::Signed;
                    return true;
                }
            } else if (std::from_chars(start, p_, out.unsigned_value).ec == std::errc()) {
                out.kind = JsonKind::Unsigned;
                return true;
            }
        }
        // strtod as the library calls it (an underflow reads as zero, an overflow is refused),
        // in the C locale whatever the process's.
        static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
        // strtod_l needs a terminated string, which a piece of the text is not. A whole number
        // arrives here too when it does not fit: 18446744073709551616, one above the unsigned
        // maximum, becomes a float.
        const std::string token(start, p_);
        const double v = strtod_l(token.c_str(), nullptr, c_locale);
        // `1e999` overflows to infinity, which JSON cannot express.
        if (!std::isfinite(v)) return false;
        out.kind = JsonKind::Float;
        out.float_value = v;
        return true;
    }

    std::size_t offset() const { return static_cast<std::size_t>(p_ - text_.data()); }

  protected:
    static bool digit(char c) { return c >= '0' && c <= '9'; }

    static int hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Four hex digits after "\u"; -1 when they are not.
    long hex4() {
        // The pointer moves only when all four digits are good, and the check for four remaining
        // bytes keeps the indexing below inside the text.
        if (end_ - p_ < 4) return -1;
        long v = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = hex(p_[i]);
            if (d < 0) return -1;
            v = v * 16 + d;
        }
        p_ += 4;
        return v;
    }

    // Decodes one escape; the caller has already stepped past the backslash. With a null `out` the
    // same checks run and nothing is stored.
    bool escape(std::string* out) {
        if (p_ == end_) return false;
        const char c = *p_++;
        char plain = 0;
        switch (c) {
            case '"':
            case '\\':
            case '/':
                plain = c;
                break;
            case 'b':
                plain = '\b';
                break;
            case 'f':
                plain = '\f';
                break;
            case 'n':
                plain = '\n';
                break;
            case 'r':
                plain = '\r';
                break;
            case 't':
                plain = '\t';
                break;
            // Left to the code after the switch, since it may take in a second escape.
            case 'u':
                break;
            default:
                return false;
        }
        if (c != 'u') {
            if (out != nullptr) *out += plain;
            return true;
        }
        long cp = hex4();
        // A low surrogate has no meaning without a high one before it, so it is refused here.
        if (cp < 0 || (cp >= 0xDC00 && cp <= 0xDFFF)) return false;
        // A high surrogate must be followed directly by an escaped low one; together they name one
        // code point above 0xFFFF.
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            const long low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        if (out != nullptr) append_utf8(*out, static_cast<char32_t>(cp));
        return true;
    }

    // One well-formed UTF-8 sequence of two to four bytes, appended as it stands.
    bool multibyte(std::string* out) {
        // The result is the length of the sequence; zero or less means there is no well-formed one
        // here.
        const int length = utf8_sequence_at(text_, offset());
        if (length <= 0) return false;
        if (out != nullptr) out->append(p_, static_cast<std::size_t>(length));
        p_ += length;
        return true;
    }

    // Indexed by byte value and built at compile time. It is true for 0x20 to 0x7F except the
    // quote and the backslash; bytes from 0x80 up stay false, so `string` stops at them and has
    // them checked as UTF-8.
    static constexpr std::array<bool, 256> kPlain = [] {
        std::array<bool, 256> plain{};
        for (int c = 0x20; c < 0x80; ++c)
            plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
        return plain;
    }();

    std::string_view text_;
    const char* p_;
    const char* end_;
};

// A recursive-descent reader over the whole text that builds the tree in place.
class QuickReader : JsonLexer {
  public:
    QuickReader(std::string_view text, JsonReadOptions options)
        : JsonLexer(text, text.data()), options_(options) {}

    // Accepts one value with optional whitespace around it. Anything else after the value makes
    // the whole text fail.
    bool document(Json& out) {
        skip_bom();
        skip_space();
        if (!value(out)) return false;
        skip_space();
        return at_document_end();
    }

  private:
    // Chooses by the first byte alone. Whatever is not a bracket, quote or literal letter goes to
    // the number reader, which refuses anything but a minus sign or a digit; that is also how the
    // missing value in `[1,]` is caught.
    bool value(Json& out) {
        if (p_ == end_) return false;
        switch (*p_) {
            case '{':
                return object(out);
            case '[':
                return array(out);
            case '"': {
                std::string text;
                if (!string(text)) return false;
                out = std::move(text);
                return true;
            }
            case 't':
                return literal("true", out, Json(true));
            case 'f':
                return literal("false", out, Json(false));
            case 'n':
                return literal("null", out, Json(nullptr));
            default: {
                Number number;
                if (!JsonLexer::number(number)) return false;
                if (number.kind == JsonKind::Signed) {
                    out = number.signed_value;
                } else if (number.kind == JsonKind::Unsigned) {
                    out = number.unsigned_value;
                } else {
                    out = number.float_value;
                }
                return true;
            }
        }
    }

    bool string(std::string& out) {
        bool escaped = false;
        return JsonLexer::string(&out, escaped);
    }

    bool literal(std::string_view word, Json& out, Json value) {
        if (!JsonLexer::literal(word)) return false;
        out = std::move(value);
        return true;
    }

    // Enters a container whose opening bracket is the current byte. The depth is checked before
    // the recursion goes further, which bounds the use of the call stack. Failures leave `depth_`
    // as it is, because a failed read is abandoned as a whole.
    bool open() {
        if (depth_ >= options_.max_depth) return false;
        ++depth_;
        ++p_;
        skip_space();
        return true;
    }

    bool array(Json& out) {
        if (!open()) return false;
        out = Json::array();
        auto& items = out.get_ref<Json::array_t&>();
        if (p_ != end_ && *p_ == ']') return close();
        while (true) {
            // The element is created first and then read in place. `items` does not grow while
            // `value` works on its last element, so the reference stays good.
            items.emplace_back();
            if (!value(items.back())) return false;
            skip_space();
            if (p_ == end_) return false;
            if (*p_ == ']') return close();
            if (*p_ != ',') return false;
            ++p_;
            skip_space();
        }
    }

    bool object(Json& out) {
        if (!open()) return false;
        out = Json::object();
        if (p_ != end_ && *p_ == '}') return close();
        // Gathered first on a stack every object shares: the tree's own member list keeps its
        // keys const, so growing it would copy every value read so far instead of moving it.
        const std::size_t first = pending_.size();
        std::unordered_map<std::string, std::size_t> index;
        while (true) {
            // Checked at the start and again after each comma, so a trailing comma as in
            // `{"a":1,}` is refused.
            if (p_ == end_ || *p_ != '"') return false;
            std::string key;
            if (!string(key)) return false;
            skip_space();
            if (p_ == end_ || *p_ != ':') return false;
            ++p_;
            skip_space();
            // A result equal to the stack's size means a new key, and it is also the position that
            // the new member is about to take.
            const std::size_t found = find_key(first, index, key);
            if (found != pending_.size()) {
                if (options_.refuse_duplicate_keys) return false;
                // The library keeps the first position and the last value.
                Json later;
                if (!value(later)) return false;
                pending_[found].second = std::move(later);
            } else {
                pending_.emplace_back(std::move(key), nullptr);
                // Read aside: reading a nested object grows the shared stack.
                Json read;
                if (!value(read)) return false;
                // Addressed by position and not through a reference, since the stack may have been
                // reallocated while the value was read.
                pending_[found].second = std::move(read);
            }
            skip_space();
            if (p_ == end_) return false;
            if (*p_ == '}') break;
            if (*p_ != ',') return false;
            ++p_;
            skip_space();
        }
        auto& target = out.get_ref<Json::object_t&>();
        // The final count is known by now, so the member list is allocated once and the values are
        // moved into it once.
        target.reserve(pending_.size() - first);
        for (std::size_t i = first; i < pending_.size(); ++i)
            target.emplace_back(std::move(pending_[i].first), std::move(pending_[i].second));
        // Cuts the stack back to where the enclosing object left it; its later key searches rely
        // on that.
        pending_.resize(first);
        return close();
    }

    // Up to this many members are compared one after the other, which spares small objects the
    // hash table.
    static constexpr std::size_t kLinearKeys = 16;

    // Above a few members, an index of the keys keeps the duplicate check from going quadratic.
    // The place on the stack of the current object's member `key`, or the stack's size.
    std::size_t find_key(std::size_t first, std::unordered_map<std::string, std::size_t>& index,
                         const std::string& key) const {
        const std::size_t end = pending_.size();
        if (end - first <= kLinearKeys) {
            for (std::size_t i = first; i < end; ++i)
                if (pending_[i].first == key) return i;
            return end;
        }
        // Keys on the stack are unique within their object, so the index size tells how many are
        // already entered. With `first` 5 and 17 members, the first indexed search enters
        // positions 5 to 21; the next one, with 18 members, starts at 22.
        for (std::size_t i = first + index.size(); i < end; ++i)
            index.emplace(pending_[i].first, i);
        const auto it = index.find(key);
        return it == index.end() ? end : it->second;
    }

    bool close() {
        --depth_;
        ++p_;
        return true;
    }

    // Also decides whether a repeated key fails the read or replaces the earlier value.
    JsonReadOptions options_;
    std::size_t depth_ = 0;
    // Members of all objects still open, outermost first; each `object` call owns the part from
    // its own `first`.
    std::vector<std::pair<std::string, Json>> pending_;
};

// Fills a document's flat list of values in one pass: each value one entry, a container's
// members right after it, keys as string entries before their values.
class DocumentReader : JsonLexer {
  public:
    DocumentReader(std::string_view text, std::size_t max_depth,
                   std::vector<json_detail::Entry>& entries)
        : JsonLexer(text, text.data()), max_depth_(max_depth), entries_(entries) {}

    bool document() {
        skip_bom();
        skip_space();
        if (!value()) return false;
        skip_space();
        return at_document_end();
    }

  private:
    using Entry = json_detail::Entry;

    // Appends an entry that spans only itself; `container` widens `next` once its contents are
    // known. An index is returned because a later append may move the entries.
    std::uint32_t push(JsonKind kind) {
        const auto at = static_cast<std::uint32_t>(entries_.size());
        Entry& entry = entries_.emplace_back();
        entry.kind = kind;
        entry.next = at + 1;
        return at;
    }

    bool value() {
        if (p_ == end_) return false;
        switch (*p_) {
            case '{':
                return container(JsonKind::Object, '}');
            case '[':
                return container(JsonKind::Array, ']');
            case '"':
                return string_entry();
            case 't':
                return boolean("true", true);
            case 'f':
                return boolean("false", false);
            case 'n':
                if (!literal("null")) return false;
                push(JsonKind::Null);
                return true;
            default: {
                Number number;
                if (!JsonLexer::number(number)) return false;
                Entry& entry = entries_[push(number.kind)];
                if (number.kind == JsonKind::Signed) {
                    entry.signed_value = number.signed_value;
                } else if (number.kind == JsonKind::Unsigned) {
                    entry.unsigned_value = number.unsigned_value;
                } else {
                    entry.float_value = number.float_value;
                }
                return true;
            }
        }
    }

    bool boolean(std::string_view word, bool value) {
        if (!literal(word)) return false;
        // The truth value is kept in the unsigned field as 1 or 0.
        entries_[push(JsonKind::Boolean)].unsigned_value = value ? 1 : 0;
        return true;
    }

    bool string_entry() {
        // The entry refers to the raw text between the quotes. In `{"ab":1}` the quote is at 1, so
        // `start` is 2; after the string the offset is 5 and the length 5 - 1 - 2 = 2.
        const std::size_t start = offset() + 1;
        bool escaped = false;
        // With no output the string is only checked; escapes are decoded later, when somebody asks
        // for the text.
        if (!string(nullptr, escaped)) return false;
        Entry& entry = entries_[push(JsonKind::String)];
        entry.escaped = escaped;
        entry.text.offset = static_cast<std::uint32_t>(start);
        entry.text.length = static_cast<std::uint32_t>(offset() - 1 - start);
        return true;
    }

    // Reads an array or object into consecutive entries. `{"a":[1,2]}` gives 0 object, 1 key, 2
    // array, 3 and 4 numbers; the array ends up with count 2 and next 5, the object with count 1
    // and next 5.
    bool container(JsonKind kind, char closing) {
        if (depth_ >= max_depth_) return false;
        ++depth_;
        ++p_;
        skip_space();
        // The container's entry must come before its contents, so its count and end are filled in
        // after the loop.
        const std::uint32_t at = push(kind);
        std::uint64_t count = 0;
        if (p_ == end_ || *p_ != closing) {
            while (true) {
                if (kind == JsonKind::Object) {
                    if (p_ == end_ || *p_ != '"' || !string_entry()) return false;
                    skip_space();
                    if (p_ == end_ || *p_ != ':') return false;
                    ++p_;
                    skip_space();
                }
                if (!value()) return false;
                // Counts members as written, so a key that occurs twice counts twice.
                ++count;
                skip_space();
                if (p_ == end_) return false;
                if (*p_ == closing) break;
                if (*p_ != ',') return false;
                ++p_;
                skip_space();
            }
        }
        --depth_;
        ++p_;
        entries_[at].count = count;
        // One past the last entry inside, which lets a walk step over the whole container without
        // visiting it.
        entries_[at].next = static_cast<std::uint32_t>(entries_.size());
        return true;
    }

    std::size_t max_depth_;
    std::size_t depth_ = 0;
    std::vector<Entry>& entries_;
};

}  // namespace

// An empty result covers malformed text, excess depth, a refused duplicate key and exhausted
// memory alike; a caller that needs the reason has to use `parse_json_strict`.
std::optional<Json> parse_json_quick(std::string_view text, JsonReadOptions options) {
    try {
        Json out;
        if (!QuickReader(text, options).document(out)) return std::nullopt;
        return out;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// Does the work of both `read` overloads. `data` may be null, or come from a spent document whose
// buffers are then used again. It is owned here, so a failed read releases it.
std::optional<JsonDocument> JsonDocument::read_into(std::unique_ptr<json_detail::Data> data,
                                                    std::string text, std::size_t max_depth) {
    // Entries hold offsets of 32 bits.
    if (text.size() >= std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    try {
        if (!data) data = std::make_unique<json_detail::Data>();
        // Moved in before reading, because the entries' offsets refer to this stored text.
        data->text = std::move(text);
        // Clearing keeps the capacity, which is what makes a spent document worth passing in.
        data->entries.clear();
        // About one value in eight bytes of a service answer: one allocation for most.
        data->entries.reserve(data->text.size() / 8 + 4);
        if (!DocumentReader(data->text, max_depth, data->entries).document()) return std::nullopt;
        JsonDocument document;
        document.data_ = std::move(data);
        return document;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<JsonDocument> JsonDocument::read(std::string text, std::size_t max_depth) {
    return read_into(nullptr, std::move(text), max_depth);
}

// Takes the storage out of `spent` whether or not the read succeeds, so views taken from it must
// no longer be used.
std::optional<JsonDocument> JsonDocument::read(std::string text, JsonDocument&& spent,
                                               std::size_t max_depth) {
    return read_into(std::move(spent.data_), std::move(text), max_depth);
}

std::string_view JsonView::decoded_text(std::string& scratch) const {
    const auto& entry = document_->entries[index_];
    const std::string_view raw(document_->text.data() + entry.text.offset, entry.text.length);
    scratch.clear();
    bool escaped = false;
    // The entry's offset lies just past the opening quote, and the lexer wants to start on it. The
    // result is not checked because the same text passed the same lexer when the document was
    // read.
    JsonLexer(document_->text, raw.data() - 1).string(&scratch, escaped);
    // The returned view points into `scratch` and lasts only until that string is changed or
    // destroyed.
    return scratch;
}

std::size_t JsonView::size() const {
    const auto& entry = document_->entries[index_];
    return entry.kind == JsonKind::Array || entry.kind == JsonKind::Object ? entry.count : 0;
}

// Walks the keys in order and compares each one, so the cost grows with the number of members. It
// does not stop at the first match: for a repeated key the last value counts, as in the tree.
std::optional<JsonView> JsonView::member(std::string_view key) const {
    const auto& entries = document_->entries;
    const auto& self = entries[index_];
    if (self.kind != JsonKind::Object) return std::nullopt;
    std::optional<JsonView> found;
    std::string scratch;
    const char* text = document_->text.data();
    // `at` is a key, `at + 1` its value, and the value's `next` is the following key. For
    // `{"a":[1,2],"b":3}` it goes from 1 to 5, past the array, and then to 7, the object's end.
    for (std::uint32_t at = index_ + 1; at < self.next; at = entries[at + 1].next) {
        const auto& name = entries[at];
        // Most keys have no escape: compared in place.
        const std::string_view written =
            name.escaped ? JsonView(document_, at).text(scratch)
                         : std::string_view(text + name.text.offset, name.text.length);
        if (is_json_key(written, key)) found = JsonView(document_, at + 1);
    }
    return found;
}

// Elements differ in how many entries they span, so the position is found by stepping from the
// start. A loop over all of them should use `elements` instead. An index past the end, or a value
// that is no array, gives nothing.
std::optional<JsonView> JsonView::element(std::size_t index) const {
    for (const JsonView item : elements()) {
        if (index == 0) return item;
        --index;
    }
    return std::nullopt;
}

JsonElements JsonView::elements() const {
    const auto& entry = document_->entries[index_];
    // Equal bounds make an empty range, so callers can loop without checking the kind first.
    if (entry.kind != JsonKind::Array) return {document_, index_, index_};
    return {document_, index_ + 1, entry.next};
}

JsonMembers JsonView::members() const {
    const auto& entry = document_->entries[index_];
    if (entry.kind != JsonKind::Object) return {document_, index_, index_};
    return {document_, index_ + 1, entry.next};
}

// Copies the value and everything below it into a tree that no longer depends on the document. It
// recurses once per nesting level, which the depth limit of the read has already bounded.
Json JsonView::to_json() const {
    switch (kind()) {
        case JsonKind::Null:
            return nullptr;
        case JsonKind::Boolean:
            return boolean();
        case JsonKind::Unsigned:
            return unsigned_value();
        case JsonKind::Signed:
            return signed_value();
        case JsonKind::Float:
            return float_value();
        case JsonKind::String: {
            std::string scratch;
            return std::string(text(scratch));
        }
        case JsonKind::Array: {
            Json out = Json::array();
            for (const JsonView item : elements()) out.push_back(item.to_json());
            return out;
        }
        case JsonKind::Object: {
            // Assigning a repeated key keeps its first place and its last value, as the tree does.
            Json out = Json::object();
            std::string scratch;
            for (const auto& [name, value] : members())
                out[std::string(name.text(scratch))] = value.to_json();
            return out;
        }
    }
    // Reached only if the kind is none of those listed.
    return nullptr;
}

// Every failure comes back as text: a reason recorded by `StrictSax`, or the message of an
// exception that escaped the parser.
std::expected<Json, std::string> parse_json_strict(std::string_view text, JsonReadOptions options) {
    StrictSax sax(options);
    bool ok = false;
    try {
        // The final argument makes the parser insist that nothing but whitespace follows the
        // value.
        ok = Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json,
                             true);
    } catch (const std::exception& ex) {
        return std::unexpected(std::string(ex.what()));
    }
    if (!ok) return std::unexpected(sax.error_.empty() ? std::string("invalid JSON") : sax.error_);
    return std::move(sax.root);
}

std::string dump_json(const Json& value, int indent) {
    try {
        // The replace handler writes a substitute character for invalid UTF-8, where the library's
        // default would throw.
        return value.dump(indent, ' ', false, Json::error_handler_t::replace);
    } catch (const std::exception&) {
        return "null";
    }
}

std::string describe_json_value(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return fmt::format("boolean `{}`", v.get<bool>());
        case Json::value_t::number_integer:
            return fmt::format("integer `{}`", v.get<std::int64_t>());
        case Json::value_t::number_unsigned:
            return fmt::format("integer `{}`", v.get<std::uint64_t>());
        case Json::value_t::number_float:
            // Written the JSON way, so that 1.0 shows as `1.0` and not as an integer.
            return fmt::format("floating point `{}`", dump_json(v));
        case Json::value_t::string:
            // Dumping adds the quotes and escapes control characters, which keeps the message on
            // one line.
            return fmt::format("string {}", dump_json(v));
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        case Json::value_t::binary:
            return "byte array";
        default:
            return "value";
    }
}

std::string json_type_mismatch(const Json& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected);
}

// Reads an integer that must fit in `bits` bits, from 1 to 64. With 8 the maximum is (1 << 8) - 1
// = 255, so 256 fails with "invalid value: integer `256`, expected u8". The full width is handled
// apart because shifting by 64 is undefined. A float such as 1.0 is a type mismatch even though it
// is whole.
std::expected<std::uint64_t, std::string> read_json_unsigned(const Json& v, int bits) {
    const std::uint64_t max =
        bits >= 64 ? std::numeric_limits<std::uint64_t>::max() : ((std::uint64_t{1} << bits) - 1);
    const auto expected = fmt::format("u{}", bits);
    // Must be tested first: the library's `is_number_integer` is also true for unsigned numbers,
    // and reading a large one as signed would change its value.
    if (v.is_number_unsigned()) {
        const auto x = v.get<std::uint64_t>();
        if (x > max)
            return std::unexpected(
                fmt::format("invalid value: integer `{}`, expected {}", x, expected));
        return x;
    }
    if (v.is_number_integer()) {
        const auto x = v.get<std::int64_t>();
        // The sign is tested before the cast, which would turn a negative number into a huge
        // positive one.
        if (x < 0 || static_cast<std::uint64_t>(x) > max)
            return std::unexpected(
                fmt::format("invalid value: integer `{}`, expected {}", x, expected));
        return static_cast<std::uint64_t>(x);
    }
    return std::unexpected(json_type_mismatch(v, expected));
}

// The signed counterpart: 8 bits allow -128 to 127.
std::expected<std::int64_t, std::string> read_json_signed(const Json& v, int bits) {
    const std::int64_t max = bits >= 64 ? std::numeric_limits<std::int64_t>::max()
                                        : ((std::int64_t{1} << (bits - 1)) - 1);
    // Derived from `max` because negating the lowest value directly would overflow.
    const std::int64_t min = -max - 1;
    const auto expected = fmt::format("i{}", bits);
    if (v.is_number_unsigned()) {
        const auto x = v.get<std::uint64_t>();
        // An unsigned number cannot fall below the minimum, so only the upper bound matters.
        if (x > static_cast<std::uint64_t>(max))
            return std::unexpected(
                fmt::format("invalid value: integer `{}`, expected {}", x, expected));
        return static_cast<std::int64_t>(x);
    }
    if (v.is_number_integer()) {
        const auto x = v.get<std::int64_t>();
        if (x < min || x > max)
            return std::unexpected(
                fmt::format("invalid value: integer `{}`, expected {}", x, expected));
        return x;
    }
    return std::unexpected(json_type_mismatch(v, expected));
}

// Null means that the value is no object or lacks the key; a member whose value is JSON null still
// gives a pointer. The pointer leads into `object` and is good only while that object lives
// unchanged.
const Json* json_member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    if (it == object.end()) return nullptr;
    return &*it;
}

// Returns a copy, so the result outlives the object. A missing member and one of another type look
// the same to the caller.
std::optional<std::string> json_string_member(const Json& object, std::string_view key) {
    const auto* m = json_member(object, key);
    if (!m || !m->is_string()) return std::nullopt;
    return m->get<std::string>();
}

}  // namespace wrenlock
