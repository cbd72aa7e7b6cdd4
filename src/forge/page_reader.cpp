/*
 * Walks paged listings over HTTP while keeping one request ahead of the processing. The loop lives
 * in the read_pages overload that takes a PendingAnswer; the overload taking an address starts the
 * first request and hands over to it. read_numbered_pages sits on top, supplying steps that
 * compute page addresses and pass on single items.
 */
#include "forge/page_reader.hpp"

#include <fmt/format.h>

#include <utility>

namespace wrenlock {

ForgeResult<void> read_pages(const ForgeHttpClient& http, std::string first,
                             const ForgeCredentials& credentials, std::size_t max_pages,
                             const PageSteps& steps) {
    // Tested before the request is started, so a limit of zero sends nothing.
    if (max_pages == 0) return {};
    return read_pages(http, http.start(json_get_request(first, credentials)), credentials,
                      max_pages, steps);
}

ForgeResult<void> read_pages(const ForgeHttpClient& http, PendingAnswer first,
                             const ForgeCredentials& credentials, std::size_t max_pages,
                             const PageSteps& steps) {
    if (max_pages == 0) return {};
    auto answer = first.finish();
    if (!answer) return std::unexpected(std::move(answer.error()));
    auto page = map_http_document(std::move(*answer));
    if (!page) return std::unexpected(std::move(page.error()));
    for (std::size_t number = 1;; ++number) {
        // The limit is tested first, so `next` is not consulted on the last permitted page: with
        // max_pages 3 it is called for pages 1 and 2 only.
        auto next = number < max_pages ? steps.next(*page, number) : std::nullopt;
        if (!next) {
            if (steps.ended) steps.ended();
            steps.take(*page);
            return {};
        }
        // Asked for before this page is taken: the service answers meanwhile.
        auto pending = http.start(json_get_request(*next, credentials));
        // `take` reads from the document, so it has to finish before the document's text is given
        // away below.
        steps.take(*page);
        // The page taken, its text's and values' room serve the next one.
        pending.offer_buffer(page->release_text());
        auto answer = pending.finish();
        if (!answer) return std::unexpected(std::move(answer.error()));
        // The old page is moved in for reuse, so after a failure here it must not be read again.
        auto read = map_http_document(std::move(*answer), std::move(*page));
        if (!read) return std::unexpected(std::move(read.error()));
        page = std::move(read);
    }
}

std::string numbered_page_address(std::string_view address, std::size_t page_size,
                                  std::size_t page) {
    // An address that already has a query is extended with '&': "x?state=open" becomes
    // "x?state=open&per_page=50&page=2".
    const char separator = address.find('?') == std::string_view::npos ? '?' : '&';
    return fmt::format("{}{}per_page={}&page={}", address, separator, page_size, page);
}

ForgeResult<void> read_numbered_pages(const ForgeHttpClient& http, std::string_view address,
                                      const std::optional<std::string>& member,
                                      const ForgeCredentials& credentials, std::size_t page_size,
                                      std::size_t max_pages, const JsonItemVisitor& take,
                                      const std::function<void()>& ended, PendingAnswer* first) {
    const auto list_of = [&](const JsonDocument& page) -> std::optional<JsonView> {
        const JsonView root = page.root();
        if (!member) return root.is_array() ? std::optional(root) : std::nullopt;
        auto found = root.member(*member);
        return found && found->is_array() ? found : std::nullopt;
    };
    const PageSteps steps{
        .next = [&](const JsonDocument& page, std::size_t number) -> std::optional<std::string> {
            const auto list = list_of(page);
            // A full page always asks for another: with page_size 100, a page of 100 items leads
            // to one more request even if that page proves empty, while 99 items end the listing.
            if (!list || list->size() < page_size) return std::nullopt;
            return numbered_page_address(address, page_size, number + 1);
        },
        .take =
            [&](const JsonDocument& page) {
                if (const auto list = list_of(page))
                    for (const JsonView item : list->elements()) take(item);
            },
        .ended = ended};
    // The request behind `first` has to use the same page_size, since page 2 onward is addressed
    // with it; a different size would skip or repeat items.
    if (first != nullptr) return read_pages(http, std::move(*first), credentials, max_pages, steps);
    return read_pages(http, numbered_page_address(address, page_size, 1), credentials, max_pages,
                      steps);
}

}  // namespace wrenlock
