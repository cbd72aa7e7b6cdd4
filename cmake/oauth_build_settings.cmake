# OAuth settings of the build. Every value defaults to empty, so no client secret lives in the
# source tree; a provider without its settings simply has no browser sign-in.
# WRENLOCK_OAUTH_SECRETS_FILE may name a file of KEY=VALUE lines, the keys being the names below
# without "WRENLOCK_", read at configure time so that secrets stay off command lines.
set(WRENLOCK_OAUTH_RELAY_URL "" CACHE STRING "Base URL of the OAuth relay service")
set(WRENLOCK_JIRA_CLIENT_ID "" CACHE STRING "Jira Cloud OAuth client id")
set(WRENLOCK_JIRA_CLIENT_SECRET "" CACHE STRING "Jira Cloud OAuth client secret (no relay)")
set(WRENLOCK_BITBUCKET_CLIENT_ID "" CACHE STRING "Bitbucket Cloud OAuth consumer key")
set(WRENLOCK_BITBUCKET_CLIENT_SECRET "" CACHE STRING "Bitbucket Cloud OAuth secret (no relay)")
set(WRENLOCK_GITLAB_CLIENT_ID "" CACHE STRING "GitLab OAuth application id")
set(WRENLOCK_GITHUB_CLIENT_ID "" CACHE STRING "GitHub OAuth application client id (device code)")
set(WRENLOCK_AZURE_CLIENT_ID "" CACHE STRING "Azure DevOps (Microsoft identity) application id")

set(_oauth_keys OAUTH_RELAY_URL JIRA_CLIENT_ID JIRA_CLIENT_SECRET BITBUCKET_CLIENT_ID
    BITBUCKET_CLIENT_SECRET GITLAB_CLIENT_ID GITHUB_CLIENT_ID AZURE_CLIENT_ID)
foreach(key IN LISTS _oauth_keys)
  set(_oauth_${key} "${WRENLOCK_${key}}")
endforeach()

if(WRENLOCK_OAUTH_SECRETS_FILE)
  file(STRINGS "${WRENLOCK_OAUTH_SECRETS_FILE}" _oauth_lines)
  foreach(line IN LISTS _oauth_lines)
    if(line MATCHES "^[ \t]*#" OR line MATCHES "^[ \t]*$")
      continue()
    endif()
    if(NOT line MATCHES "^[ \t]*([A-Z_]+)[ \t]*=(.*)$")
      message(FATAL_ERROR "${WRENLOCK_OAUTH_SECRETS_FILE}: a line is not KEY=VALUE")
    endif()
    set(_key "${CMAKE_MATCH_1}")
    if(NOT _key IN_LIST _oauth_keys)
      message(FATAL_ERROR "${WRENLOCK_OAUTH_SECRETS_FILE}: unknown key ${_key}")
    endif()
    string(STRIP "${CMAKE_MATCH_2}" _oauth_${_key})
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${WRENLOCK_OAUTH_SECRETS_FILE}")
endif()

set(_oauth_header "#pragma once\n\n// Generated at configure time from the build's OAuth settings.\n\n")
string(APPEND _oauth_header "#include <string_view>\n\nnamespace wrenlock::oauth_build {\n\n")
foreach(key IN LISTS _oauth_keys)
  string(TOLOWER "${key}" _name)
  string(REPLACE "\\" "\\\\" _value "${_oauth_${key}}")
  string(REPLACE "\"" "\\\"" _value "${_value}")
  string(APPEND _oauth_header "inline constexpr std::string_view ${_name} = \"${_value}\";\n")
endforeach()
string(APPEND _oauth_header "\n}  // namespace wrenlock::oauth_build\n")

# Written through a copy so that an unchanged configuration rebuilds nothing.
file(WRITE "${CMAKE_BINARY_DIR}/generated/oauth_build_settings.hpp.new" "${_oauth_header}")
configure_file("${CMAKE_BINARY_DIR}/generated/oauth_build_settings.hpp.new"
               "${CMAKE_BINARY_DIR}/generated/forge/oauth_build_settings.hpp" COPYONLY)
target_include_directories(wrenlock_forge PRIVATE "${CMAKE_BINARY_DIR}/generated")
