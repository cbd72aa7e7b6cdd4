/*
 * Tests the commands that open dialogs, with a scripted FakeDialogs in place of real windows.
 * DialogTable registers the fake as the DialogService, a call by name goes through the command
 * table, and the test then checks the answer and what the fake recorded. Pickers answer with text,
 * null or an invalidPath error, and confirmations with true or false. An answer is Resolved for a
 * result, Failed for an error with a code, and Rejected for missing or mistyped arguments.
 */
#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include "application/dialog_service.hpp"
#include "commands/command_table.hpp"

namespace wrenlock {
namespace {

class NoEvents : public EventSink {
  public:
    void emit(std::string_view, const Json&) override {}
};

// Records every request and answers from a script.
class FakeDialogs : public DialogService {
  public:
    std::optional<PickedLocation> pick_folder(const std::string& title) override {
        std::lock_guard lock(mutex_);
        folder_titles.push_back(title);
        return next_pick();
    }
    std::optional<PickedLocation> pick_file(const std::string& title,
                                            const std::vector<FileFilter>& filters) override {
        std::lock_guard lock(mutex_);
        file_requests.emplace_back(title, filters);
        return next_pick();
    }
    bool show_message(const MessageRequest& request) override {
        std::lock_guard lock(mutex_);
        messages.push_back(request);
        return confirm;
    }

    // One entry must be queued for each picker call, in call order; an empty optional plays a
    // cancelled dialog.
    std::deque<std::optional<PickedLocation>> picks;
    bool confirm = false;
    std::vector<std::string> folder_titles;
    std::vector<std::pair<std::string, std::vector<FileFilter>>> file_requests;
    std::vector<MessageRequest> messages;

  private:
    // Callers hold mutex_, which is not recursive, so this must not lock it again. Calling front()
    // on an empty deque is undefined, so picks has to hold an entry.
    std::optional<PickedLocation> next_pick() {
        auto pick = picks.front();
        picks.pop_front();
        return pick;
    }
    std::mutex mutex_;
};

struct DialogTable {
    // Passing nullptr builds a table with no DialogService. dialogs is declared before table and
    // takes over fake, so the body must test the member: the moved-from parameter is null by then.
    explicit DialogTable(std::shared_ptr<FakeDialogs> fake = std::make_shared<FakeDialogs>())
        : dialogs(std::move(fake)),
          table(std::make_shared<ServiceRegistry>(), std::make_shared<NoEvents>(), command_rows()) {
        if (dialogs) table.services().add<DialogService>(dialogs);
    }
    CallAnswer call(std::string_view name, const Json& args) { return table.call(name, args); }

    std::shared_ptr<FakeDialogs> dialogs;
    CommandTable table;
};

PickedLocation path(std::string value) {
    return {PickedLocation::Kind::Path, std::move(value)};
}
PickedLocation url(std::string value) {
    return {PickedLocation::Kind::Url, std::move(value)};
}

Json failure(const char* code, const char* message) {
    return Json{{"code", code}, {"message", message}};
}

TEST(DialogCommands, PickersAskWithTheirTitleAndFilter) {
    DialogTable t;
    t.dialogs->picks = {path("/home/léa/Projets"), path("/tmp/logo.ICO")};
    auto folder = t.call("pick_directory", {{"title", "Choisir un dossier"}});
    EXPECT_EQ(folder.kind, CallAnswer::Kind::Resolved);
    EXPECT_EQ(folder.value, "/home/léa/Projets");
    EXPECT_EQ(t.dialogs->folder_titles, std::vector<std::string>{"Choisir un dossier"});

    auto image = t.call("pick_icon_image", {{"title", "Icône"}});
    EXPECT_EQ(image.value, "/tmp/logo.ICO");
    ASSERT_EQ(t.dialogs->file_requests.size(), 1u);
    EXPECT_EQ(t.dialogs->file_requests[0].first, "Icône");
    const std::vector<FileFilter> images{
        {"Images", {"png", "jpg", "jpeg", "svg", "webp", "gif", "bmp", "ico"}}};
    EXPECT_EQ(t.dialogs->file_requests[0].second, images);
}

TEST(DialogCommands, PickedLocationsBecomeTextOrInvalidPath) {
    const Json not_utf8 =
        failure("invalidPath", "le chemin contient des caractères non pris en charge");
    const Json not_local =
        failure("invalidPath", "l'adresse choisie ne désigne aucun fichier local");
    // A cancelled dialog is a normal result with a null value. A lone byte E9 is é in Latin-1 but
    // not valid UTF-8, whether raw or written %E9, while %C3%A9 is the UTF-8 form and decodes to
    // é. The URLs that give a path are file ones with no host or localhost, with the scheme in
    // either case; another scheme or host, an encoded NUL or a bad escape such as %zz fails as not
    // local.
    const struct {
        std::optional<PickedLocation> picked;
        CallAnswer::Kind kind;
        Json value;
    } cases[] = {
        {std::nullopt, CallAnswer::Kind::Resolved, nullptr},
        {path(" /tmp/with space/ "), CallAnswer::Kind::Resolved, " /tmp/with space/ "},
        {path("/tmp/caf\xE9"), CallAnswer::Kind::Failed, not_utf8},
        {url("file:///tmp/a%20b/%C3%A9t%C3%A9"), CallAnswer::Kind::Resolved, "/tmp/a b/été"},
        {url("FILE://localhost/srv/x"), CallAnswer::Kind::Resolved, "/srv/x"},
        {url("file:///tmp/caf%E9"), CallAnswer::Kind::Failed, not_utf8},
        {url("sftp://server/home/x"), CallAnswer::Kind::Failed, not_local},
        {url("file://server/share/x"), CallAnswer::Kind::Failed, not_local},
        {url("file:///tmp/%00x"), CallAnswer::Kind::Failed, not_local},
        {url("file:///tmp/%zz"), CallAnswer::Kind::Failed, not_local},
    };
    for (const char* command : {"pick_directory", "pick_icon_image"}) {
        for (const auto& c : cases) {
            // A fresh table for each case keeps picks and records from carrying over. Both pickers
            // must treat the ten cases alike.
            DialogTable t;
            t.dialogs->picks = {c.picked};
            auto answer = t.call(command, {{"title", "t"}});
            EXPECT_EQ(answer.kind, c.kind) << command << " " << c.value;
            EXPECT_EQ(answer.value, c.value) << command;
        }
    }
}

TEST(DialogCommands, ConfirmationsShowTheirTextsUnchanged) {
    DialogTable t;
    t.dialogs->confirm = true;
    // This text has quotes, a printf-style %s and markup tags, and the next call adds a newline, a
    // percent sign and an underscore. A toolkit could read these as formatting or a shortcut key,
    // so they must reach the service unchanged.
    const std::string folder = "/tmp/« dossier » %s <b>gras</b>";
    auto created = t.call("confirm_non_empty_folder", {{"path", folder}});
    EXPECT_EQ(created.value, true);
    t.dialogs->confirm = false;
    auto kept = t.call("confirm_action", {{"title", "Supprimer la branche ?"},
                                          {"message", "La branche « x » sera\nsupprimée. 100%"},
                                          {"action", "Sup_primer"}});
    EXPECT_EQ(kept.value, false);
    ASSERT_EQ(t.dialogs->messages.size(), 2u);
    EXPECT_EQ(t.dialogs->messages[0],
              (MessageRequest{"Créer un dépôt ici ?",
                              "Le dossier « /tmp/« dossier » %s <b>gras</b> » contient déjà des "
                              "fichiers.\n\nGit y créera un dépôt sans modifier ces fichiers, et "
                              "sans les ajouter au suivi.",
                              MessageKind::Warning, "Créer le dépôt", "Annuler",
                              "confirm_non_empty_folder"}));
    // The caller supplies the title, message and action label; the cancel label and the Warning
    // kind come from the command, whose name is the last field.
    EXPECT_EQ(t.dialogs->messages[1],
              (MessageRequest{"Supprimer la branche ?", "La branche « x » sera\nsupprimée. 100%",
                              MessageKind::Warning, "Sup_primer", "Conserver", "confirm_action"}));
}

TEST(DialogCommands, ArgumentsAndAMissingServiceFailClearly) {
    DialogTable t;
    auto missing = t.call("confirm_action", {{"title", "t"}, {"message", "m"}});
    EXPECT_EQ(missing.kind, CallAnswer::Kind::Rejected);
    EXPECT_NE(missing.value.get<std::string>().find("action"), std::string::npos);
    auto mistyped = t.call("pick_directory", {{"title", 3}});
    EXPECT_EQ(mistyped.kind, CallAnswer::Kind::Rejected);
    // Bad arguments must be rejected before a dialog opens, so the fake has recorded nothing.
    EXPECT_TRUE(t.dialogs->messages.empty());
    EXPECT_TRUE(t.dialogs->folder_titles.empty());

    DialogTable headless(nullptr);
    for (const auto& [name, args] : std::vector<std::pair<const char*, Json>>{
             {"pick_directory", {{"title", "t"}}}, {"confirm_non_empty_folder", {{"path", "/"}}}}) {
        // The arguments are valid here, so the absent service gives Failed rather than Rejected.
        auto answer = headless.call(name, args);
        EXPECT_EQ(answer.kind, CallAnswer::Kind::Failed) << name;
        EXPECT_EQ(answer.value, failure("service",
                                        "aucun affichage n'est disponible pour ouvrir "
                                        "ce dialogue"));
    }
}

}  // namespace
}  // namespace wrenlock
