#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace wrenlock {

// What a picker answers: a local path (bytes as the file system holds them, not necessarily
// UTF-8) or, when the chosen item is not a local file, its URL.
struct PickedLocation {
    enum class Kind { Path, Url } kind = Kind::Path;
    std::string value;
    bool operator==(const PickedLocation&) const = default;
};

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot
    bool operator==(const FileFilter&) const = default;
};

enum class MessageKind { Info, Warning, Error };

struct MessageRequest {
    std::string title;
    std::string message;
    MessageKind kind = MessageKind::Info;
    std::string ok_label;
    std::string cancel_label;  // empty: the dialog has the OK button only
    // Who asks ("confirm_action", "alert", ...): for the test bridge's scripted answers and log.
    std::string asked_by;
    bool operator==(const MessageRequest&) const = default;
};

// The desktop's own dialogs. Each call blocks the calling worker until the user answers; the
// dialog itself runs on the desktop's main thread. Every text is shown as plain text.
class DialogService {
  public:
    virtual ~DialogService() = default;
    // None when the user cancels.
    virtual std::optional<PickedLocation> pick_folder(const std::string& title) = 0;
    virtual std::optional<PickedLocation> pick_file(const std::string& title,
                                                    const std::vector<FileFilter>& filters) = 0;
    // True only for the OK button; the cancel button or closing the dialog give false.
    virtual bool show_message(const MessageRequest& request) = 0;
};

// The desktop shell hands its dialog service over here before the command table is built; the
// dialog commands then register it with the table's services.
class DesktopDialogs {
  public:
    static void provide(std::shared_ptr<DialogService> service) {
        std::lock_guard lock(mutex_);
        service_ = std::move(service);
    }
    static std::shared_ptr<DialogService> get() {
        std::lock_guard lock(mutex_);
        return service_;
    }

  private:
    static inline std::mutex mutex_;
    static inline std::shared_ptr<DialogService> service_;
};

}  // namespace wrenlock
