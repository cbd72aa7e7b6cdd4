#pragma once

#include <expected>
#include <string_view>

#include "core/app_error.hpp"

namespace wrenlock {

// git's reference-name rules, plus: not exactly "HEAD", no leading hyphen, no C1 controls.
bool validate_ref_name(std::string_view name);
std::expected<void, AppError> check_ref_name(std::string_view name);

}  // namespace wrenlock
