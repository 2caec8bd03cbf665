/*
 * Turns any exception into a message: cloud errors give their log text, the program's own errors
 * their description, and anything else its what() text read as UTF-8.
 */
#include "sync/ErrorText.h"

#include "platform/Error.h"
#include "platform/cloud/CloudError.h"

namespace hourlet::sync {

QString errorText(const std::exception& error)
{
    if (const auto* cloudError = dynamic_cast<const platform::cloud::CloudError*>(&error))
        return cloudError->logText();
    if (const auto* ownError = dynamic_cast<const Error*>(&error))
        return ownError->description();
    return QString::fromUtf8(error.what());
}

} // namespace hourlet::sync
