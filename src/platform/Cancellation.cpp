/*
 * Sets the sticky cancelled flag; a repeated cancel returns early, so cancelled() fires only once.
 */
#include "platform/Cancellation.h"

namespace hourlet::platform {

void Cancellation::cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    emit cancelled();
}

} // namespace hourlet::platform
