#include "platform/cloud/CloudContainer.h"

#include "platform/cloud/NoAccountContainer.h"
#include "platform/cloud/WebDavContainer.h"

namespace hourlet::platform::cloud {

namespace {

CloudContainerFactory::Function& installedFunction()
{
    static CloudContainerFactory::Function function;
    return function;
}

} // namespace

CloudContainer::CloudContainer(QString containerIdentifier, QObject* parent)
    : QObject(parent), m_containerIdentifier(std::move(containerIdentifier))
{
}

CloudContainer::~CloudContainer() = default;

std::shared_ptr<CloudContainer> CloudContainerFactory::container(const QString& identifier)
{
    // An installed lookup is final, so a test's lookup never falls through to a real account.
    // Without one the container is the user's own WebDAV account; it is made once and kept for
    // the process, past the application object, so it is never destroyed.
    std::shared_ptr<CloudContainer> found;
    if (const auto& installed = installedFunction()) {
        found = installed(identifier);
    } else {
        static const auto* userAccount = new CloudContainerFactory::Function(WebDavContainer::factory());
        found = (*userAccount)(identifier);
    }
    if (found)
        return found;
    return std::make_shared<NoAccountContainer>(identifier);
}

CloudContainerFactory::Function CloudContainerFactory::setFunction(Function function)
{
    return std::exchange(installedFunction(), std::move(function));
}

ScopedCloudContainerFactory::ScopedCloudContainerFactory(CloudContainerFactory::Function function)
    : m_previous(CloudContainerFactory::setFunction(std::move(function)))
{
}

ScopedCloudContainerFactory::~ScopedCloudContainerFactory()
{
    CloudContainerFactory::setFunction(std::move(m_previous));
}

} // namespace hourlet::platform::cloud
