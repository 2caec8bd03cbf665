#include "platform/cloud/CloudContainer.h"

#include "platform/cloud/NoAccountContainer.h"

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
    if (const auto& function = installedFunction()) {
        if (auto found = function(identifier))
            return found;
    }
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
