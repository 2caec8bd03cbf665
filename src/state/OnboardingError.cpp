/*
 * Maps each onboarding error case to its user-facing text, which is handed to the base Error at
 * construction. Only appDataBlocked uses the path: it goes into the message, followed by the help
 * page's troubleshooting text.
 */
#include "state/OnboardingError.h"

#include "platform/HelpPages.h"

namespace hourlet::state {

OnboardingError::OnboardingError(Case errorCase, const QString& path)
    : Error(message(errorCase, path)), m_case(errorCase)
{
}

QString OnboardingError::message(Case errorCase, const QString& path)
{
    switch (errorCase) {
    case invalidSelection:
        return QStringLiteral("That folder doesn't contain a Things 3 database. Select the Things folder you copied "
                              "from your Mac (the one that holds \"Things Database.thingsdatabase\" or a "
                              "\"ThingsData-\" folder) and try again.");
    case bookmarkNotSaved:
        return QStringLiteral("Access to the Things 3 database works for now, but couldn't be saved "
                              "permanently. You may need to grant access again the next time Hourlet launches.");
    // The path is substituted for %1 before the help text is appended, so a percent sequence in
    // the help text is never taken as a placeholder.
    case appDataBlocked:
        // On this system nothing asks the user: what blocks a read is the file's permissions.
        return QStringLiteral("File permissions are blocking Hourlet from reading your Things 3 data at %1. "
                              "Give your user read access to that file and the folders above it; Hourlet will "
                              "try again by itself. If it still can't read it, see ")
                   .arg(path)
            + platform::HelpPages::troubleshootingText() + u'.';
    }
    // Only a value outside the enum gets here, and it gets an empty message.
    return {};
}

} // namespace hourlet::state
