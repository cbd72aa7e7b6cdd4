/*
 * Turns GTK's response signals into ordinary blocking calls. Each request becomes a closure that
 * run_dialog carries to the thread of the default main context, where the dialog is built and
 * shown. A promise shared between that closure and the response handler brings the answer back,
 * after which the handler destroys the dialog. The public methods differ just in the dialog they
 * build and in how they read the response.
 */
#include "shell/gtk_dialog_service.hpp"

#if WRENLOCK_HAVE_GTK

#include <gtk/gtk.h>

#include <functional>
#include <future>
#include <memory>

namespace wrenlock {

namespace {

using MainThreadTask = std::function<void()>;

// Takes ownership of the task and deletes it on return, which is why the idle source below is
// given no destroy notification.
gboolean run_task(gpointer data) {
    std::unique_ptr<MainThreadTask> task(static_cast<MainThreadTask*>(data));
    (*task)();
    return G_SOURCE_REMOVE;
}

// Opens a dialog on the GTK thread and waits for what its response handler answers. Called on
// the GTK thread itself (which must not block), it keeps the loop turning until the answer.
template <class R>
R run_dialog(std::function<void(std::shared_ptr<std::promise<R>>)> open) {
    // Shared because std::function needs copyable captures and a promise can only be moved.
    auto answer = std::make_shared<std::promise<R>>();
    auto future = answer->get_future();
    auto* task = new MainThreadTask([open = std::move(open), answer] { open(answer); });
    if (g_main_context_is_owner(g_main_context_default())) {
        run_task(task);
        // The zero wait merely polls the future; the iteration sleeps until a source is ready, so
        // the loop doesn't spin while the user decides.
        while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            g_main_context_iteration(nullptr, TRUE);
    } else {
        // An idle source always runs on the thread that turns the default context.
        g_idle_add_full(G_PRIORITY_DEFAULT, run_task, task, nullptr);
    }
    // A worker blocks here until the response handler sets the value, so another thread must be
    // turning the default context.
    return future.get();
}

using ResponseHandler = std::function<void(GtkDialog*, int)>;

void on_response(GtkDialog* dialog, gint response, gpointer data) {
    (*static_cast<ResponseHandler*>(data))(dialog, response);
}

// Runs when the signal's closure is released, so the handler lives as long as its connection to
// the dialog.
void free_handler(gpointer data, GClosure*) {
    delete static_cast<ResponseHandler*>(data);
}

// The handler answers once, then the dialog goes.
template <class R>
void answer_on_response(GtkWidget* dialog, std::shared_ptr<std::promise<R>> answer,
                        std::function<R(GtkDialog*, int)> read) {
    auto handler = new ResponseHandler([answer = std::move(answer), read = std::move(read),
                                        done = false](GtkDialog* d, int response) mutable {
        // A promise takes a single value and a second set_value would throw, so later responses
        // are dropped.
        if (done) return;
        done = true;
        // The response is read before the dialog is destroyed, because a file chooser's selection
        // is taken from the widget itself.
        answer->set_value(read(d, response));
        gtk_widget_destroy(GTK_WIDGET(d));
    });
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), handler, free_handler,
                          GConnectFlags(0));
}

// Any response but accept gives nullopt. A local path is preferred; the URI serves for locations
// that have none, such as some remote folders. The file reference, the path and the URI belong to
// this function and are released here.
std::optional<PickedLocation> chosen_location(GtkDialog* dialog, int response) {
    if (response != GTK_RESPONSE_ACCEPT) return std::nullopt;
    GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
    if (!file) return std::nullopt;
    std::optional<PickedLocation> out;
    if (char* path = g_file_get_path(file)) {
        out = PickedLocation{PickedLocation::Kind::Path, path};
        g_free(path);
    } else if (char* uri = g_file_get_uri(file)) {
        out = PickedLocation{PickedLocation::Kind::Url, uri};
        g_free(uri);
    }
    g_object_unref(file);
    return out;
}

// "*.png" matching any letter case, as the file's content decides its format anyway.
std::string any_case_pattern(const std::string& extension) {
    // Each letter becomes a two-character class and anything else is copied: "mp3" gives
    // "*.[mM][pP]3".
    std::string pattern = "*.";
    for (char c : extension) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter) {
            pattern.push_back(c);
            continue;
        }
        // Setting bit 0x20 lowers an ASCII letter and leaves a lower-case one alone: 'P' (0x50)
        // becomes 'p' (0x70). This holds for letters only, hence the test above.
        const char lower = static_cast<char>(c | 0x20);
        pattern += {'[', lower, static_cast<char>(lower - 'a' + 'A'), ']'};
    }
    return pattern;
}

// accept_label is captured as a bare pointer, so it must outlive the dialog; the callers pass
// string literals. The title and the filters are copied or moved into the closure.
std::optional<PickedLocation> pick(const std::string& title, GtkFileChooserAction action,
                                   const char* accept_label, std::vector<FileFilter> filters) {
    return run_dialog<std::optional<PickedLocation>>([title, action, accept_label,
                                                      filters = std::move(filters)](auto answer) {
        GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), nullptr, action, "_Annuler",
                                                        GTK_RESPONSE_CANCEL, accept_label,
                                                        GTK_RESPONSE_ACCEPT, nullptr);
        for (const auto& f : filters) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, f.name.c_str());
            for (const auto& extension : f.extensions)
                gtk_file_filter_add_pattern(filter, any_case_pattern(extension).c_str());
            // The chooser takes over the new filter's floating reference, so nothing is released
            // here.
            gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
        }
        answer_on_response<std::optional<PickedLocation>>(dialog, std::move(answer),
                                                          chosen_location);
        gtk_widget_show(dialog);
    });
}

GtkMessageType message_type(MessageKind kind) {
    switch (kind) {
        case MessageKind::Info:
            return GTK_MESSAGE_INFO;
        case MessageKind::Warning:
            return GTK_MESSAGE_WARNING;
        case MessageKind::Error:
            return GTK_MESSAGE_ERROR;
    }
    // Reached only by a value outside the enumerators.
    return GTK_MESSAGE_OTHER;
}

void add_plain_button(GtkWidget* dialog, const std::string& label, int response) {
    GtkWidget* button = gtk_dialog_add_button(GTK_DIALOG(dialog), label.c_str(), response);
    // The label comes from the caller: an underscore is a character, not a mnemonic.
    gtk_button_set_use_underline(GTK_BUTTON(button), FALSE);
}

}  // namespace

std::optional<PickedLocation> GtkDialogService::pick_folder(const std::string& title) {
    return pick(title, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Choisir", {});
}

std::optional<PickedLocation> GtkDialogService::pick_file(const std::string& title,
                                                          const std::vector<FileFilter>& filters) {
    return pick(title, GTK_FILE_CHOOSER_ACTION_OPEN, "_Ouvrir", filters);
}

bool GtkDialogService::show_message(const MessageRequest& request) {
    return run_dialog<bool>([request](auto answer) {
        GtkWidget* dialog =
            gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, message_type(request.kind),
                                   GTK_BUTTONS_NONE, "%s", request.message.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
        // An empty cancel label leaves a single button; closing the window then still answers
        // false.
        if (!request.cancel_label.empty())
            add_plain_button(dialog, request.cancel_label, GTK_RESPONSE_CANCEL);
        add_plain_button(dialog, request.ok_label, GTK_RESPONSE_OK);
        // Closing the window any other way answers like the cancel button.
        answer_on_response<bool>(dialog, std::move(answer), [](GtkDialog*, int response) {
            return response == GTK_RESPONSE_OK;
        });
        gtk_widget_show(dialog);
    });
}

}  // namespace wrenlock

#endif
