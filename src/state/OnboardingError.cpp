#include "state/OnboardingError.h"

namespace hourlet::state {

namespace {
// Where the user guide's troubleshooting page lives, written without a scheme as the text shows it.
const QString troubleshootingPage = QStringLiteral("dayslab.example/hourlet/guide/troubleshooting");
} // namespace

OnboardingError::OnboardingError(Case errorCase) : Error(message(errorCase)), m_case(errorCase) {}

QString OnboardingError::message(Case errorCase)
{
    switch (errorCase) {
    case invalidSelection:
        return QStringLiteral("That folder doesn't contain a Things 3 database. Select the "
                              "\"JLMPQHK86H.com.culturedcode.ThingsMac\" folder and try again.");
    case bookmarkNotSaved:
        return QStringLiteral("Access to the Things 3 database works for now, but couldn't be saved "
                              "permanently. You may need to grant access again the next time Hourlet launches.");
    case appDataBlocked:
        return QStringLiteral("macOS is blocking Hourlet from reading your Things 3 data. Quit and reopen "
                              "Hourlet, then click Allow when macOS asks to access data from other apps. "
                              "If macOS doesn't ask, see ")
            + troubleshootingPage + u'.';
    }
    return {};
}

} // namespace hourlet::state
