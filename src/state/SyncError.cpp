#include "state/SyncError.h"

namespace hourlet::state {

SyncError::SyncError(Case errorCase) : Error(message(errorCase)), m_case(errorCase) {}

QString SyncError::message(Case errorCase)
{
    switch (errorCase) {
    case iCloudUnavailable:
        return QStringLiteral("iCloud Sync is unavailable. Make sure you're signed in to iCloud in System "
                              "Settings \u2014 sync will resume automatically.");
    case accountChanged:
        return QStringLiteral("The iCloud account changed. Sync will resume automatically with the current account.");
    }
    return {};
}

} // namespace hourlet::state
