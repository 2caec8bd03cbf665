/*
 * Tests how CloudContainerFactory picks a container. With no lookup installed it returns a WebDAV
 * container that keeps the identifier it was asked for. An installed lookup that returns an empty
 * pointer yields a no-account container rather than the default.
 */
#include "platform/cloud/CloudContainer.h"
#include "platform/cloud/NoAccountContainer.h"
#include "platform/cloud/WebDavContainer.h"

#include <QTemporaryDir>
#include <QTest>

#include "TestSupport.h"

using namespace hourlet::platform::cloud;

class TestCloudContainerFactory : public QObject {
    Q_OBJECT

    QTemporaryDir m_config;

private slots:
    void initTestCase()
    {
        // The default container reads the account file below XDG_CONFIG_HOME: never the user's.
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    }

    void withoutAnInstalledLookupTheUsersWebDavAccountIsUsed()
    {
        // The identifier is handed back unchanged by containerIdentifier, as the next check shows.
        const auto container = CloudContainerFactory::container("iCloud.com.dayslab.DayslabForThings3");
        QVERIFY(dynamic_cast<WebDavContainer*>(container.get()));
        QCOMPARE(container->containerIdentifier(), QStringLiteral("iCloud.com.dayslab.DayslabForThings3"));
        // No account file: no account, and nothing is asked of a server.
        QCOMPARE(hourlet::test::waitFor(container->accountStatus()), AccountStatus::noAccount);
    }

    void anInstalledLookupIsFinal()
    {
        // The lookup answers with an empty pointer, and the factory must not fall back to the
        // WebDAV default.
        ScopedCloudContainerFactory scoped([](const QString&) { return std::shared_ptr<CloudContainer>(); });
        const auto container = CloudContainerFactory::container("iCloud.com.dayslab.DayslabForThings3");
        QVERIFY(dynamic_cast<NoAccountContainer*>(container.get()));
    }
};

QTEST_GUILESS_MAIN(TestCloudContainerFactory)
#include "tst_cloudcontainerfactory.moc"
