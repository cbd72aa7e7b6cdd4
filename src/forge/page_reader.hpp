#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "forge/forge_client.hpp"
#include "forge/json_fields.hpp"

namespace wrenlock {

// What a paged listing does with its pages: `next` names the page after page `number` (from 1)
// or nothing to stop; `take` uses a page.
struct PageSteps {
    std::function<std::optional<std::string>(const JsonDocument& page, std::size_t number)> next;
    std::function<void(const JsonDocument& page)> take;
    // Called once the last page is read, before it is taken, when the listing ends without a
    // failure: what follows the listing can be asked for while that page is taken.
    std::function<void()> ended = {};
};

// GETs a listing's pages one after another from `first`, at most `max_pages`, as documents.
// The page after one is asked for as soon as that one is read, before it is taken: the
// caller's work overlaps the service's answering, on this thread. The requests, their order
// and the stop rules are those of the plain loop (read, take, stop unless there is a next
// page); a failed page fails the listing once the pages before it were taken. A `take` that
// throws abandons the page asked for.
ForgeResult<void> read_pages(const ForgeHttpClient& http, std::string first,
                             const ForgeCredentials& credentials, std::size_t max_pages,
                             const PageSteps& steps);
// The same from a first page already asked for (json_get_request).
ForgeResult<void> read_pages(const ForgeHttpClient& http, PendingAnswer first,
                             const ForgeCredentials& credentials, std::size_t max_pages,
                             const PageSteps& steps);

// Page `page` (from 1) of a numbered listing: "per_page=N&page=K" appended to `address`.
std::string numbered_page_address(std::string_view address, std::size_t page_size,
                                  std::size_t page);

// Numbered pages (numbered_page_address) until a page's list holds fewer than `page_size` items
// or `max_pages` were read. A page's list is the answer itself when it is an array, or the array
// under `member`; a page without one ends the listing. Each item is given to `take` in order.
// `ended` as PageSteps::ended; `first`, when given, is page 1 already asked for.
ForgeResult<void> read_numbered_pages(const ForgeHttpClient& http, std::string_view address,
                                      const std::optional<std::string>& member,
                                      const ForgeCredentials& credentials, std::size_t page_size,
                                      std::size_t max_pages, const JsonItemVisitor& take,
                                      const std::function<void()>& ended = {},
                                      PendingAnswer* first = nullptr);

}  // namespace wrenlock
