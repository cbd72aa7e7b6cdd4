/*
 * Makes the first launch in a session the owner of a bus name and passes later launches on to it.
 * claim() opens a private bus connection, registers the object that answers Open, and then asks
 * for the name; if another process has it, claim() calls Open there instead. In the owner,
 * State::on_method receives that call, checks the sender's user and runs the callback. The name is
 * held as long as the returned SingleInstance keeps its State, and with it the connection, alive.
 */
#include "shell/single_instance.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include "core/text.hpp"

namespace wrenlock {

namespace {

constexpr const char* kObjectPath = "/com/tessaron/wrenlock";
constexpr const char* kInterface = "com.tessaron.wrenlock.Instance";
// The method name and its argument types must agree with the call in claim(), which sends "(ass)",
// and with the unpacking in on_method.
constexpr const char* kIntrospection =
    "<node><interface name='com.tessaron.wrenlock.Instance'>"
    "<method name='Open'><arg type='as' name='arguments' direction='in'/>"
    "<arg type='s' name='workingDirectory' direction='in'/></method>"
    "</interface></node>";
constexpr int kHandOverTimeoutMs = 10'000;

// RequestName's flag and answers (the bus daemon's own interface).
constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kAlreadyOwner = 4;

}  // namespace

// Registered with the bus object as its user data, so its address must not change while the
// registration stands. claim() also relies on the destructor to clean up when it returns early.
struct SingleInstance::State {
    GDBusConnection* connection = nullptr;
    guint registration = 0;
    OnSecondInstance on_second_instance;

    // The object is unregistered while the connection is still held, since that call needs it.
    ~State() {
        if (registration) g_dbus_connection_unregister_object(connection, registration);
        if (connection) g_object_unref(connection);
    }

    // The caller must be this user: the session bus is the user's, but a peer is checked all
    // the same since its arguments can carry a sign-in's answer.
    bool same_user(const char* sender) const {
        // Blocks the calling thread for up to two seconds. With no reply, whether by error or
        // timeout, the sender counts as another user and is refused.
        GVariant* reply = g_dbus_connection_call_sync(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "GetConnectionUnixUser", g_variant_new("(s)", sender), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (!reply) return false;
        guint32 uid = 0;
        g_variant_get(reply, "(u)", &uid);
        g_variant_unref(reply);
        return uid == ::getuid();
    }

    // Each path answers the invocation exactly once, as the launch at the other end is blocked
    // waiting for it.
    static void on_method(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                          const gchar* method, GVariant* parameters,
                          GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<State*>(data);
        if (g_strcmp0(method, "Open") != 0) {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method");
            return;
        }
        if (!sender || !self->same_user(sender)) {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.DBus.Error.AccessDenied", "another user");
            return;
        }
        GVariantIter* iter = nullptr;
        const gchar* cwd = nullptr;
        // "&s" lends a pointer into `parameters` instead of copying, while the iterator is ours to
        // free.
        g_variant_get(parameters, "(as&s)", &iter, &cwd);
        std::vector<std::string> arguments;
        const gchar* a = nullptr;
        while (g_variant_iter_next(iter, "&s", &a)) arguments.emplace_back(a);
        g_variant_iter_free(iter);
        // Copied before the reply is sent, because returning a value gives up the invocation and
        // the parameters that `cwd` points into.
        std::string working_directory = cwd ? cwd : "";
        // The reply goes out before the callback runs, so slow work there does not use up the
        // other launch's ten seconds.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (self->on_second_instance)
            self->on_second_instance(std::move(arguments), std::move(working_directory));
    }
};

SingleInstance::SingleInstance(std::unique_ptr<State> state) : state_(std::move(state)) {}
SingleInstance::~SingleInstance() = default;

std::unique_ptr<SingleInstance> SingleInstance::claim(const std::string& bus_name,
                                                      const std::vector<std::string>& arguments,
                                                      const std::string& working_directory,
                                                      OnSecondInstance on_second_instance,
                                                      Role& role) {
    // Holds for every early return up to the answer about the name: without a usable bus the
    // caller gets null and this role.
    role = Role::Alone;
    // A connection of our own: closed on exec, so a restarted program can own the name again.
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!address) return nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    if (!connection) return nullptr;
    auto state = std::make_unique<State>();
    state->connection = connection;
    state->on_second_instance = std::move(on_second_instance);

    // The object exists before the name, so no launch can find the name without it.
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {&State::on_method, nullptr, nullptr, {}};
    state->registration = g_dbus_connection_register_object(
        connection, kObjectPath, node->interfaces[0], &vtable, state.get(), nullptr, nullptr);
    g_dbus_node_info_unref(node);
    if (!state->registration) return nullptr;

    // Without the do-not-queue flag the daemon would put this connection in line for the name, and
    // it could become owner later, after its arguments were handed over.
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", bus_name.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (!reply) return nullptr;
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    if (answer == kPrimaryOwner || answer == kAlreadyOwner) {
        role = Role::Primary;
        // Moving the unique_ptr leaves the State where it is, so the pointer registered with the
        // object stays good.
        return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(state)));
    }

    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    // D-Bus strings must be valid UTF-8, but arguments and paths on Linux can hold any bytes, so
    // broken sequences are replaced before sending.
    for (const auto& a : arguments)
        g_variant_builder_add(&builder, "s", decode_utf8_lossy(a).c_str());
    GVariant* handed = g_dbus_connection_call_sync(
        connection, bus_name.c_str(), kObjectPath, kInterface, "Open",
        g_variant_new("(ass)", &builder, decode_utf8_lossy(working_directory).c_str()), nullptr,
        G_DBUS_CALL_FLAGS_NONE, kHandOverTimeoutMs, nullptr, nullptr);
    // A refusal, an error or no answer within the time limit all give Failed. HandedOver means the
    // owner has read the arguments, not that its callback has finished.
    role = handed ? Role::HandedOver : Role::Failed;
    if (handed) g_variant_unref(handed);
    // Null in both cases: the State goes out of scope here and takes this launch's object and
    // connection with it.
    return nullptr;
}

}  // namespace wrenlock
