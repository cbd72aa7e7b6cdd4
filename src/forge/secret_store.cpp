#include "forge/secret_store.hpp"

#include <libsecret/secret.h>

#include <memory>

namespace wrenlock {

namespace {

// Entries are matched on their attributes only, never on the schema name, so that entries
// filed by other tools under the same service and user name are the same entries.
const SecretSchema* entry_schema() {
    static const SecretSchema schema = {
        "com.tessaron.wrenlock.Secret",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

struct TableDeleter {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, TableDeleter>;

Attributes attributes_of(const std::string& service, const std::string& user) {
    // The strings outlive the table: it only borrows them.
    Attributes table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>("service"),
                        const_cast<char*>(service.c_str()));
    g_hash_table_insert(table.get(), const_cast<char*>("username"),
                        const_cast<char*>(user.c_str()));
    return table;
}

std::string failure_text(GError* error) {
    std::string text = "trousseau du système : ";
    text += (error != nullptr && error->message != nullptr) ? error->message : "échec inconnu";
    if (error != nullptr) g_error_free(error);
    return text;
}

}  // namespace

std::expected<std::optional<std::string>, std::string> secret_store_get(std::string_view service,
                                                                        std::string_view user) {
    const std::string s(service), u(user);
    const auto attributes = attributes_of(s, u);
    GError* error = nullptr;
    gchar* found = secret_password_lookupv_sync(entry_schema(), attributes.get(), nullptr, &error);
    if (error != nullptr) {
        if (found != nullptr) secret_password_free(found);
        return std::unexpected(failure_text(error));
    }
    if (found == nullptr) return std::optional<std::string>{};
    std::optional<std::string> secret(std::in_place, found);
    // Wipes the library's copy before freeing it.
    secret_password_free(found);
    return secret;
}

std::expected<void, std::string> secret_store_set(std::string_view service, std::string_view user,
                                                  std::string_view secret) {
    // The store replaces an entry only when every attribute matches, the schema name included;
    // clearing first leaves exactly one entry for the service and user name, also over an entry
    // another tool filed.
    if (auto cleared = secret_store_delete(service, user); !cleared) return cleared;
    const std::string s(service), u(user), value(secret);
    const auto attributes = attributes_of(s, u);
    const std::string label = "Wrenlock : " + u;
    GError* error = nullptr;
    const gboolean stored =
        secret_password_storev_sync(entry_schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                    label.c_str(), value.c_str(), nullptr, &error);
    if (!stored || error != nullptr) return std::unexpected(failure_text(error));
    return {};
}

std::expected<void, std::string> secret_store_delete(std::string_view service,
                                                     std::string_view user) {
    const std::string s(service), u(user);
    const auto attributes = attributes_of(s, u);
    GError* error = nullptr;
    // False without an error means that nothing matched: deleted already.
    secret_password_clearv_sync(entry_schema(), attributes.get(), nullptr, &error);
    if (error != nullptr) return std::unexpected(failure_text(error));
    return {};
}

}  // namespace wrenlock
