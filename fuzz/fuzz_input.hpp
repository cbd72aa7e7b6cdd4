#pragma once

// What every fuzz target shares: the input as text, and a cut of it into a few fields.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace wrenlock::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Takes fields off the front of the input: single bytes, or texts up to a separator byte.
class Fields {
  public:
    explicit Fields(std::string_view rest) : rest_(rest) {}
    std::uint8_t byte() {
        if (rest_.empty()) return 0;
        const auto b = static_cast<std::uint8_t>(rest_.front());
        rest_.remove_prefix(1);
        return b;
    }
    std::string_view until(char separator) {
        const auto at = rest_.find(separator);
        const auto field = rest_.substr(0, at);
        rest_.remove_prefix(at == std::string_view::npos ? rest_.size() : at + 1);
        return field;
    }
    std::string_view rest() const { return rest_; }

  private:
    std::string_view rest_;
};

// A property the code must keep: breaking it is a finding, like a crash.
inline void require(bool holds) {
    if (!holds) std::abort();
}

}  // namespace wrenlock::fuzz
