#include "platform/FolderChooser.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using hourlet::platform::FolderChooserRequest;
using hourlet::platform::chooseFolderWithDialog;

// The production chooser, answered by a "user" from a timer while its dialog runs modally.
class FolderChooserTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    FolderChooserRequest request() const
    {
        FolderChooserRequest r;
        r.title = u"Select Things 3 Database Folder"_qs;
        r.acceptLabel = u"Grant Access"_qs;
        r.message = u"Click Grant Access to give Hourlet read-only access."_qs;
        r.startFolder = dir.path();
        return r;
    }

    // Runs `answer` on the dialog once it is up. Whatever the answer's checks find, the modal
    // dialog is closed afterwards: a failing check returns early, and the dialog left open would
    // keep the test waiting for a user.
    static void whenShown(std::function<void(QFileDialog&)> answer)
    {
        QTimer::singleShot(0, [answer] {
            const QPointer<QWidget> modal = QApplication::activeModalWidget();
            auto close = qScopeGuard([modal] {
                if (modal && modal->isVisible())
                    modal->close();
            });
            auto* dialog = qobject_cast<QFileDialog*>(modal.data());
            QVERIFY(dialog);
            answer(*dialog);
        });
    }

private Q_SLOTS:
    void showsTheTextsAndCancels()
    {
        bool checked = false;
        whenShown([&](QFileDialog& dialog) {
            QCOMPARE(dialog.windowTitle(), u"Select Things 3 Database Folder"_qs);
            QCOMPARE(dialog.labelText(QFileDialog::Accept), u"Grant Access"_qs);
            QCOMPARE(dialog.fileMode(), QFileDialog::Directory);
            QCOMPARE(QDir(dialog.directory()).absolutePath(), QDir(dir.path()).absolutePath());
            QVERIFY(dialog.filter().testFlag(QDir::Hidden));
            bool messageShown = false;
            for (const QLabel* label : dialog.findChildren<QLabel*>())
                messageShown |= label->text() == u"Click Grant Access to give Hourlet read-only access."_qs;
            QVERIFY(messageShown);
            checked = true;
            dialog.reject();
        });
        QCOMPARE(chooseFolderWithDialog(request()), std::nullopt);
        QVERIFY(checked);
    }

    // A start folder that does not exist: the dialog starts in the home folder, with no name
    // of the missing folder filled in.
    void aMissingStartFolderStartsAtHome()
    {
        bool checked = false;
        whenShown([&](QFileDialog& dialog) {
            QCOMPARE(QDir(dialog.directory()).absolutePath(), QDir::homePath());
            for (const QLineEdit* edit : dialog.findChildren<QLineEdit*>())
                QVERIFY2(!edit->text().contains(u"ThingsMac"_qs), qPrintable(edit->text()));
            checked = true;
            dialog.reject();
        });
        FolderChooserRequest r = request();
        r.startFolder = dir.filePath(u"Library/Group Containers/JLMPQHK86H.com.culturedcode.ThingsMac"_qs);
        QCOMPARE(chooseFolderWithDialog(r), std::nullopt);
        QVERIFY(checked);
    }

    void givesTheChosenFolder()
    {
        QVERIFY(QDir(dir.path()).mkdir(u".hidden-folder"_qs));
        const QString chosen = dir.filePath(u".hidden-folder"_qs);
        whenShown([&](QFileDialog& dialog) {
            dialog.selectFile(chosen);
            static_cast<QDialog&>(dialog).accept(); // as the accept button does
        });
        QCOMPARE(chooseFolderWithDialog(request()), std::optional<QString>(chosen));
    }
};

QTEST_MAIN(FolderChooserTest)
#include "tst_folderchooser.moc"
