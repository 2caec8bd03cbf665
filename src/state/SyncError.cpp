/*
 * Gives each sync error case its fixed user-facing message, stored in the base Error together with
 * the case at construction.
 */
#include "state/SyncError.h"

namespace hourlet::state {

SyncError::SyncError(Case errorCase) : Error(message(errorCase)), m_case(errorCase) {}

QString SyncError::message(Case errorCase)
{
    switch (errorCase) {
    case iCloudUnavailable:
        return QStringLiteral("Sync is unavailable. Make sure your WebDAV account is set up in "
                              "~/.config/Dayslab/cloud-account.conf with its password in the Secret Service "
                              "\u2014 sync will resume automatically.");
    case accountChanged:
        return QStringLiteral("The WebDAV account changed. Sync will resume automatically with the current account.");
    }
    // Only a value outside the two cases reaches this, and it yields an empty message.
    return {};
}

} // namespace hourlet::state
