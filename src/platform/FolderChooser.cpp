#include "platform/FolderChooser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>

namespace hourlet::platform {

std::optional<QString> chooseFolderWithDialog(const FolderChooserRequest& request)
{
    // Only an existing folder: given a missing one, the dialog would start elsewhere with the
    // missing folder's name filled in as if it were to be chosen.
    const QString start = QFileInfo(request.startFolder).isDir() ? request.startFolder : QDir::homePath();
    QFileDialog dialog(nullptr, request.title, start);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Qt's own dialog, so the message can be shown inside it and hidden files can be listed
    // whatever the desktop's dialog would do.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    QDir::Filters filters = QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives;
    if (request.showsHiddenFiles)
        filters |= QDir::Hidden;
    dialog.setFilter(filters);
    dialog.setLabelText(QFileDialog::Accept, request.acceptLabel);
    if (!request.message.isEmpty()) {
        if (auto* layout = qobject_cast<QGridLayout*>(dialog.layout())) {
            auto* message = new QLabel(request.message, &dialog);
            message->setWordWrap(true);
            layout->addWidget(message, layout->rowCount(), 0, 1, layout->columnCount());
        }
    }
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return std::nullopt;
    return QDir(chosen.first()).absolutePath();
}

} // namespace hourlet::platform
