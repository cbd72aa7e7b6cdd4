# Updater settings of the build. Both default to empty: a build without them has no updater
# (no "updater" entry, `updates_supported` false), never a placeholder host or key.
#   WRENLOCK_UPDATE_HOST        host (and optional port) of the update service; the manifest is
#                               https://HOST/telechargements/latest.json
#   WRENLOCK_UPDATE_PUBLIC_KEY  standard Base64 of the minisign public-key file that signs updates
set(WRENLOCK_UPDATE_HOST "" CACHE STRING "Host of the update service")
set(WRENLOCK_UPDATE_PUBLIC_KEY "" CACHE STRING "Base64 of the minisign public key of updates")

if((WRENLOCK_UPDATE_HOST STREQUAL "") AND NOT (WRENLOCK_UPDATE_PUBLIC_KEY STREQUAL ""))
  message(FATAL_ERROR "WRENLOCK_UPDATE_PUBLIC_KEY is set without WRENLOCK_UPDATE_HOST")
endif()
if(NOT (WRENLOCK_UPDATE_HOST STREQUAL "") AND (WRENLOCK_UPDATE_PUBLIC_KEY STREQUAL ""))
  message(FATAL_ERROR "WRENLOCK_UPDATE_HOST is set without WRENLOCK_UPDATE_PUBLIC_KEY")
endif()
if(NOT WRENLOCK_UPDATE_HOST MATCHES "^[A-Za-z0-9.:-]*$")
  message(FATAL_ERROR "WRENLOCK_UPDATE_HOST must be a bare host name, with an optional port")
endif()
if(NOT WRENLOCK_UPDATE_PUBLIC_KEY MATCHES "^([A-Za-z0-9+/]+=*)?$")
  message(FATAL_ERROR "WRENLOCK_UPDATE_PUBLIC_KEY must be standard Base64 text")
endif()

set(_update_header "#pragma once\n\n// Generated at configure time from the build's updater settings.\n\n")
string(APPEND _update_header "#include <string_view>\n\nnamespace wrenlock::update_build {\n\n")
string(APPEND _update_header "inline constexpr std::string_view host = \"${WRENLOCK_UPDATE_HOST}\";\n")
string(APPEND _update_header "inline constexpr std::string_view public_key = \"${WRENLOCK_UPDATE_PUBLIC_KEY}\";\n")
string(APPEND _update_header "\n}  // namespace wrenlock::update_build\n")

file(WRITE "${CMAKE_BINARY_DIR}/generated/update_build_settings.hpp.new" "${_update_header}")
configure_file("${CMAKE_BINARY_DIR}/generated/update_build_settings.hpp.new"
               "${CMAKE_BINARY_DIR}/generated/shell/update_build_settings.hpp" COPYONLY)
target_include_directories(wrenlock_shell PRIVATE "${CMAKE_BINARY_DIR}/generated")
