#pragma once

#include <QString>
#include <QUrl>

namespace hourlet::platform {

// The program's own help pages, short HTML files installed with it in share/doc/hourlet/: the
// user guide and the privacy policy. They are read offline.
namespace HelpPages {

// The folder that holds the pages: share/doc/hourlet beside the program's own prefix (an
// install moved elsewhere), the prefix it was built for, or the build tree (a program started
// from build/). The first that holds the guide wins; the built-for prefix when none does.
QString folder();

QUrl userGuide();
QUrl privacyPolicy();
// The guide's section on what to do when Hourlet cannot read the Things data or sync cannot start.
QUrl troubleshooting();
// The same, written as a user reads it in an error text: a plain path with its "#troubleshooting".
QString troubleshootingText();

} // namespace HelpPages

} // namespace hourlet::platform
