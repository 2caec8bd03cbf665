/*
 * Locates the help folder by probing candidate folders for the guide, then builds file URLs or a
 * plain path to pages inside it; each call searches the folders again.
 */
#include "platform/HelpPages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace hourlet::platform::HelpPages {

namespace {

const QString guideFile = QStringLiteral("guide.html");
const QString privacyFile = QStringLiteral("privacy.html");
const QString troubleshootingSection = QStringLiteral("troubleshooting");

QUrl page(const QString& file, const QString& section = {})
{
    // The section becomes the URL fragment, so troubleshooting() points at the guide's anchor.
    QUrl url = QUrl::fromLocalFile(QDir(folder()).filePath(file));
    if (!section.isEmpty())
        url.setFragment(section);
    return url;
}

} // namespace

QString folder()
{
    QStringList candidates;
    // The program lives in <prefix>/bin; a build-tree program in build/src/window.
    if (QCoreApplication::instance()) {
        const QString programFolder = QCoreApplication::applicationDirPath();
        // cleanPath resolves the "..": a program in /opt/x/bin looks in /opt/x/share/doc/hourlet.
        candidates << QDir::cleanPath(programFolder + QStringLiteral("/../share/doc/hourlet"));
    }
    candidates << QStringLiteral(HOURLET_INSTALLED_HELP_DIR) << QStringLiteral(HOURLET_BUILD_HELP_DIR);
    for (const QString& candidate : candidates) {
        if (QFileInfo(QDir(candidate).filePath(guideFile)).isFile())
            return candidate;
    }
    // When no candidate holds the guide, the returned URLs point at files that may not exist.
    return QStringLiteral(HOURLET_INSTALLED_HELP_DIR);
}

QUrl userGuide()
{
    return page(guideFile);
}

QUrl privacyPolicy()
{
    return page(privacyFile);
}

QUrl troubleshooting()
{
    return page(guideFile, troubleshootingSection);
}

QString troubleshootingText()
{
    // A plain path joined to the section with '#', not a URL, so it reads as typed in an error
    // text.
    return QDir(folder()).filePath(guideFile) + u'#' + troubleshootingSection;
}

} // namespace hourlet::platform::HelpPages
