#pragma once

#include "application/dialog_service.hpp"

namespace wrenlock {

// The dialogs of GTK 3. Each request is carried out on the thread that runs the GTK main loop
// and the calling worker waits for the user's answer; no dialog has a parent window. Texts are
// always shown as plain text: never a format string, never markup, never a mnemonic.
class GtkDialogService : public DialogService {
  public:
    std::optional<PickedLocation> pick_folder(const std::string& title) override;
    std::optional<PickedLocation> pick_file(const std::string& title,
                                            const std::vector<FileFilter>& filters) override;
    bool show_message(const MessageRequest& request) override;
};

}  // namespace wrenlock
