/*
 * Drives real GTK dialogs through the command table and checks both what they show and what the
 * command answers. The fixture starts the GTK loop and skips the tests when there is no usable
 * display. Each test dispatches a command, polls until its dialog is visible, reads or operates
 * the widgets, then waits on the command's future. The test thread never touches a widget
 * directly: those calls go through on_gtk, as GTK must be used from the thread that runs its loop.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include "application/dialog_service.hpp"
#include "commands/command_table.hpp"
#include "shell/main_loop.hpp"
#include "support/fixtures.hpp"

namespace wrenlock {
namespace {

using namespace std::chrono_literals;

class NoEvents : public EventSink {
  public:
    void emit(std::string_view, const Json&) override {}
};

// Runs `f` on the thread that turns the GTK loop and waits for its result.
template <class R>
R on_gtk(std::function<R()> f) {
    // The idle source receives the address of this local task, so the function has to wait for the
    // result before it returns. Never call it from the GTK thread itself: get() would block the
    // very loop that must run the task. An exception thrown by f reaches the caller through the
    // future.
    std::packaged_task<R()> task(std::move(f));
    auto result = task.get_future();
    g_idle_add(
        [](gpointer data) -> gboolean {
            (*static_cast<std::packaged_task<R()>*>(data))();
            // Removes the idle source after one run; a packaged_task can be invoked only once.
            return G_SOURCE_REMOVE;
        },
        &task);
    return result.get();
}

// The first visible dialog of the given type, waiting for it to appear.
template <class Predicate>
GtkWidget* wait_for_dialog(Predicate is_kind) {
    // Up to 200 tries with 50 ms pauses give the dialog about ten seconds to appear; after that
    // the caller gets null and must check for it.
    for (int i = 0; i < 200; ++i) {
        auto* found = on_gtk<GtkWidget*>([&]() -> GtkWidget* {
            GList* windows = gtk_window_list_toplevels();
            GtkWidget* hit = nullptr;
            for (GList* w = windows; w && !hit; w = w->next)
                if (is_kind(GTK_WIDGET(w->data)) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
                    hit = GTK_WIDGET(w->data);
            // Frees the list only; the windows in it still belong to GTK.
            g_list_free(windows);
            return hit;
        });
        if (found) return found;
        std::this_thread::sleep_for(50ms);
    }
    return nullptr;
}

class GtkDialogs : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "no display (run under xvfb-run)";
        // Turns off the accessibility bridge, which GTK looks up while it initialises, so this has
        // to come before the loop starts.
        setenv("NO_AT_BRIDGE", "1", 1);
        start_shell_main_loop_if_display();
        if (!DesktopDialogs::get()) GTEST_SKIP() << "GTK could not open the display";
        auto services = std::make_shared<ServiceRegistry>();
        services->add<DialogService>(DesktopDialogs::get());
        table_ = std::make_unique<CommandTable>(std::move(services), std::make_shared<NoEvents>(),
                                                command_rows());
    }

    // Starts the command on a worker and returns its answer's future.
    std::future<CallAnswer> start(const char* name, Json args) {
        // A promise can only be moved, so the shared pointer keeps the callback copyable and the
        // promise alive after this function returns.
        auto answer = std::make_shared<std::promise<CallAnswer>>();
        auto future = answer->get_future();
        table_->dispatch(name, args, [answer](CallAnswer a) { answer->set_value(std::move(a)); });
        return future;
    }

    std::unique_ptr<CommandTable> table_;
};

TEST_F(GtkDialogs, ImagePickerOffersTheImagesFilterAndAnswersTheChosenFile) {
    fixtures::TempDir dir;
    const auto chosen = (dir / "logo.svg").string();
    fixtures::write_file(chosen, "<svg/>");
    // The %s must come back unchanged in the title, which shows that the text is not used as a
    // format string.
    auto answer = start("pick_icon_image", {{"title", "Choisir une icône %s"}});

    GtkWidget* dialog = wait_for_dialog([](GtkWidget* w) { return GTK_IS_FILE_CHOOSER_DIALOG(w); });
    ASSERT_NE(dialog, nullptr);
    const auto seen = on_gtk<std::pair<std::string, std::string>>([dialog] {
        // The caller owns the returned list but not the filters in it, hence g_slist_free without
        // unreferencing them. The name is reported only when there is exactly one filter; an empty
        // list also ends in the "several filters" text.
        GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(dialog));
        std::string name = filters ? gtk_file_filter_get_name(GTK_FILE_FILTER(filters->data)) : "";
        const bool one = filters && !filters->next;
        g_slist_free(filters);
        return std::make_pair(std::string(gtk_window_get_title(GTK_WINDOW(dialog))),
                              one ? name : std::string("several filters"));
    });
    EXPECT_EQ(seen.first, "Choisir une icône %s");
    EXPECT_EQ(seen.second, "Images");

    on_gtk<bool>(
        [&] { return gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(dialog), chosen.c_str()); });
    // Selecting goes through the folder's loading; answer once the chooser holds the file.
    bool selected = false;
    for (int i = 0; i < 200 && !selected; ++i) {
        selected = on_gtk<bool>([&] {
            // Returns a newly allocated string, or null while nothing is selected; g_free accepts
            // both.
            char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
            const bool same = name && chosen == name;
            g_free(name);
            return same;
        });
        if (!selected) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(selected);
    on_gtk<bool>([&] {
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        return true;
    });
    // Waiting with a limit first makes an unanswered command fail the test, where get() alone
    // would hang.
    ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
    const auto result = answer.get();
    EXPECT_EQ(result.kind, CallAnswer::Kind::Resolved);
    EXPECT_EQ(result.value, chosen);
}

TEST_F(GtkDialogs, ConfirmationShowsPlainTextsAndAnswersItsButtons) {
    // Markup tags and format specifiers must appear as typed. The underscore in the action label
    // serves the same purpose: with mnemonics on, GTK would hide it and underline the next letter.
    const std::string message = "Le fichier <b>x</b> %s%n sera supprimé.";
    const auto is_message = [](GtkWidget* w) { return GTK_IS_MESSAGE_DIALOG(w); };
    for (const auto& [response, expected] :
         std::vector<std::pair<int, bool>>{{GTK_RESPONSE_OK, true},
                                           {GTK_RESPONSE_CANCEL, false},
                                           {GTK_RESPONSE_DELETE_EVENT, false}}) {
        auto answer =
            start("confirm_action",
                  {{"title", "Supprimer ?"}, {"message", message}, {"action", "Sup_primer"}});
        GtkWidget* dialog = wait_for_dialog(is_message);
        ASSERT_NE(dialog, nullptr);
        // Copies of the widget state, taken in one pass on the GTK thread so that the expectations
        // can run on the test thread.
        struct Seen {
            std::string title, text, ok, cancel;
            bool markup, ok_underline;
        };
        const auto seen = on_gtk<Seen>([dialog] {
            Seen s;
            gchar* text = nullptr;
            gboolean markup = FALSE;
            // The text property comes back as a copy that the caller must free.
            g_object_get(dialog, "text", &text, "use-markup", &markup, nullptr);
            s.text = text ? text : "";
            g_free(text);
            s.markup = markup;
            s.title = gtk_window_get_title(GTK_WINDOW(dialog));
            auto* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
            auto* cancel =
                gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
            s.ok = ok ? gtk_button_get_label(GTK_BUTTON(ok)) : "";
            s.cancel = cancel ? gtk_button_get_label(GTK_BUTTON(cancel)) : "";
            s.ok_underline = ok && gtk_button_get_use_underline(GTK_BUTTON(ok));
            return s;
        });
        EXPECT_EQ(seen.title, "Supprimer ?");
        EXPECT_EQ(seen.text, message);
        EXPECT_FALSE(seen.markup);
        EXPECT_EQ(seen.ok, "Sup_primer");
        EXPECT_FALSE(seen.ok_underline);
        // The test passes no label for this button, so the text comes from the command's side.
        EXPECT_EQ(seen.cancel, "Conserver");

        on_gtk<bool>([dialog, response = response] {
            // Closing the window stands for a user who dismisses the dialog without a button; it
            // must count as a refusal, like Cancel.
            if (response == GTK_RESPONSE_DELETE_EVENT) {
                gtk_window_close(GTK_WINDOW(dialog));
            } else {
                gtk_button_clicked(
                    GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response)));
            }
            return true;
        });
        ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
        const auto result = answer.get();
        EXPECT_EQ(result.value, expected) << response;
    }
}

}  // namespace
}  // namespace wrenlock
