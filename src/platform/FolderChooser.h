#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace hourlet::platform {

// What a modal folder chooser shows and where it starts.
struct FolderChooserRequest {
    QString title;
    QString acceptLabel;
    QString message;
    QString startFolder;   // need not exist
    bool showsHiddenFiles = true;
    bool treatsPackagesAsDirectories = true;
};

// Asks the user for one folder; its absolute path, or nothing when the user cancels.
// Tests answer with a function of their own, without a dialog.
using FolderChooser = std::function<std::optional<QString>(const FolderChooserRequest&)>;

// The production chooser: a modal QFileDialog in directory mode.
std::optional<QString> chooseFolderWithDialog(const FolderChooserRequest& request);

} // namespace hourlet::platform
