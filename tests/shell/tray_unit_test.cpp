/*
 * Drives a TrayController through recording doubles and checks what it asks of the desktop. The
 * tray, its icon, the window and the event sink append to one shared Log, so a single list shows
 * both the calls and their order across all four. A test closes the main window, then plays the
 * desktop's part by calling the menu callback that the tray double kept, or by passing an icon
 * event to the controller. Taking the log empties it, so each expectation covers just what
 * happened since the one before.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "shell/tray.hpp"

namespace wrenlock {
namespace {

struct Log {
    std::mutex mutex;
    std::vector<std::string> entries;
    void add(std::string e) {
        std::lock_guard lock(mutex);
        entries.push_back(std::move(e));
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        // The exchange leaves an empty vector behind, so entries already checked cannot turn up in
        // the next comparison.
        return std::exchange(entries, {});
    }
};

class RecordingIcon : public TrayIcon {
  public:
    explicit RecordingIcon(Log& log) : log_(log) {}
    // Logs the end of the icon's life, which shows exactly when the controller lets go of it:
    // after "focus" and before "window-hidden false".
    ~RecordingIcon() override { log_.add("tray removed"); }

  private:
    Log& log_;
};

class RecordingTray : public TrayBackend {
  public:
    explicit RecordingTray(Log& log) : log_(log) {}
    std::unique_ptr<TrayIcon> create(const TrayIconLook& look,
                                     std::function<void(const std::string&)> on_menu) override {
        // Returns before anything is logged or stored, so a failed creation leaves the log empty.
        if (unavailable) return nullptr;
        std::string menu;
        // Each item brings its own leading space: id "ouvrir" with text "Ouvrir Wrenlock" adds "
        // ouvrir=Ouvrir Wrenlock".
        for (const auto& item : look.menu) menu += " " + item.id + "=" + item.text;
        log_.add("tray " + look.id + " '" + look.tooltip + "'" + menu +
                 (look.menu_on_left_click ? " left-menu" : ""));
        // Kept in the tray rather than the icon, so a test can still call it once the icon is
        // gone. The next create replaces it.
        choose = std::move(on_menu);
        return std::make_unique<RecordingIcon>(log_);
    }
    bool unavailable = false;
    std::function<void(const std::string&)> choose;

  private:
    Log& log_;
};

class RecordingWindow : public MainWindowHost {
  public:
    explicit RecordingWindow(Log& log) : log_(log) {}
    void show() override { log_.add("show"); }
    void unminimize() override { log_.add("unminimize"); }
    void focus() override { log_.add("focus"); }
    void hide() override { log_.add("hide"); }
    void exit(int code) override { log_.add("exit " + std::to_string(code)); }

  private:
    Log& log_;
};

class RecordingEvents : public EventSink {
  public:
    explicit RecordingEvents(Log& log) : log_(log) {}
    void emit(std::string_view name, const Json& payload) override {
        log_.add(std::string(name) + " " + payload.dump());
    }

  private:
    Log& log_;
};

struct TrayTest : ::testing::Test {
    // Declared first and therefore destroyed last: an icon still held by the controller writes
    // "tray removed" here while the fixture is torn down.
    Log log;
    std::shared_ptr<RecordingTray> tray = std::make_shared<RecordingTray>(log);
    // Read through the controller's lambda when it is called, so a test can change the setting
    // after construction.
    bool keep = true;
    TrayController controller{tray, std::make_shared<RecordingWindow>(log),
                              std::make_shared<RecordingEvents>(log), [this] { return keep; },
                              std::nullopt};
};

TEST_F(TrayTest, KeepInTrayOffLetsTheCloseGoAhead) {
    keep = false;
    EXPECT_FALSE(controller.on_main_window_close());
    EXPECT_TRUE(log.take().empty());
}

TEST_F(TrayTest, CloseHidesToATrayWhoseMenuBringsTheWindowBack) {
    EXPECT_TRUE(controller.on_main_window_close());
    EXPECT_EQ(log.take(),
              (std::vector<std::string>{
                  "tray wrenlock 'Wrenlock' ouvrir=Ouvrir Wrenlock quitter=Quitter Wrenlock",
                  "hide", "window-hidden true"}));
    tray->choose("ouvrir");
    EXPECT_EQ(log.take(), (std::vector<std::string>{"show", "unminimize", "focus", "tray removed",
                                                    "window-hidden false"}));
    EXPECT_FALSE(controller.has_tray_icon());
    // Each hiding close makes a new icon; the setting is asked again.
    EXPECT_TRUE(controller.on_main_window_close());
    // 13 is the length of "tray wrenlock"; the rest of the line was compared in full above.
    EXPECT_EQ(log.take().front().substr(0, 13), "tray wrenlock");
    keep = false;
    tray->choose("quitter");
    EXPECT_EQ(log.take(), std::vector<std::string>{"exit 0"});
    // An id that is in no menu does nothing.
    tray->choose("autre");
    EXPECT_TRUE(log.take().empty());
}

TEST_F(TrayTest, AnExistingIconIsReused) {
    EXPECT_TRUE(controller.on_main_window_close());
    log.take();
    EXPECT_TRUE(controller.on_main_window_close());
    // No "tray" line this time: the first icon stays, but the hide and the event are repeated.
    EXPECT_EQ(log.take(), (std::vector<std::string>{"hide", "window-hidden true"}));
}

TEST_F(TrayTest, WithoutATrayTheCloseGoesAhead) {
    tray->unavailable = true;
    EXPECT_FALSE(controller.on_main_window_close());
    // Without an icon there would be no menu to bring the window back, so it must not be hidden
    // either.
    EXPECT_TRUE(log.take().empty());
}

TEST_F(TrayTest, OnlyAReleasedLeftClickShowsTheWindow) {
    using K = TrayIconEvent::Kind;
    const TrayIconEvent ignored[] = {
        {K::Click, TrayButton::Right, TrayButtonState::Up},
        {K::Click, TrayButton::Middle, TrayButtonState::Up},
        {K::Click, TrayButton::Left, TrayButtonState::Down},
        {K::DoubleClick, TrayButton::Left, TrayButtonState::Up},
        {K::Enter, TrayButton::Left, TrayButtonState::Up},
        {K::Move, TrayButton::Left, TrayButtonState::Up},
        {K::Leave, TrayButton::Left, TrayButtonState::Up},
    };
    // Hides first, so that an icon exists and a wrongly accepted event would show up in the log.
    controller.on_main_window_close();
    log.take();
    for (const auto& e : ignored) controller.on_tray_icon_event(e);
    EXPECT_TRUE(log.take().empty());
    controller.on_tray_icon_event({K::Click, TrayButton::Left, TrayButtonState::Up});
    EXPECT_EQ(log.take().back(), "window-hidden false");
}

TEST_F(TrayTest, ShowingAVisibleWindowStillSaysFalse) {
    controller.show_main_window();
    // There is no icon to remove here, so "tray removed" is missing, yet the event is still sent.
    EXPECT_EQ(log.take(),
              (std::vector<std::string>{"show", "unminimize", "focus", "window-hidden false"}));
}

}  // namespace
}  // namespace wrenlock
