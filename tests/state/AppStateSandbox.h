#pragma once

#include "state/AppState.h"
#include "platform/FolderChooser.h"
#include "platform/cloud/CloudAccountSecretStore.h"
#include "platform/cloud/CloudContainer.h"
#include "platform/cloud/SimulatedCloudServer.h"
#include "sources/TaskProvider.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace hourlet::test {

// The whole process runs inside a temporary home: settings, the program's data folder and the
// calendars all lie there, so no test touches the user's files.
class AppStateSandbox {
public:
    // Points HOME and the XDG folders into a temporary folder; call first in initTestCase.
    static void enter();
    // Clears every setting the state uses and empties the data folder (call in init()).
    static void reset();

    static QString home();
    static QString dataFolder();
    static QString scheduleDatabasePath();
    static QString demoDatabasePath();

    // Remembers the folder as the one granted earlier, as a past launch would have.
    static void saveThingsFolder(const QString& folder);

    // A folder holding a Things 3 database with one open task per title; returns the folder.
    static QString makeThingsFolder(const QString& name, const QStringList& taskTitles);
};

// A folder chooser answered by the test: the folder to give, or nothing for a cancel.
class FakeFolderChooser {
public:
    std::optional<QString> answer;
    int calls = 0;

    platform::FolderChooser function();
};

// A state whose folder chooser is the given fake.
std::unique_ptr<state::AppState> makeAppState(FakeFolderChooser& chooser);

// Sends the system's change of day and tells whether the state answered it by selecting a day
// again (what the views then show). Runs the state's daily maintenance as a real day change does.
bool followsDayChange(state::AppState& state);

// A task source whose list and error the test sets.
class FakeTaskProvider : public sources::TaskProvider {
    Q_OBJECT
public:
    using TaskProvider::setError;
    using TaskProvider::setIsLoading;
    using TaskProvider::setTasks;
    using TaskProvider::setArrivingTasks;

    // One task per identifier, titled "Task <id>".
    void setTaskIDs(const QStringList& ids);
    // One task per title, each with a fresh identifier.
    void setTaskTitles(const QStringList& titles);
    QCoro::Task<> startObserving() override;
    void stopObserving() override {}
    QCoro::Task<> refresh() override { co_return; }

    // How many connections watch the task list (the state's task watch among them).
    int taskListWatchers() const { return receivers(SIGNAL(tasksChanged())); }
    int starts = 0;
};

// A cloud container whose account check answers what the test says: a status, or a failure.
// While held, checks wait until release().
class FakeCloudContainer : public platform::cloud::CloudContainer {
    Q_OBJECT
public:
    FakeCloudContainer();

    QCoro::Task<platform::cloud::AccountStatus> accountStatus() override;
    std::optional<QString> accountIdentity() const override;
    std::shared_ptr<platform::cloud::CloudDatabase> privateCloudDatabase() override;

    // Signs in to another account of the simulated server (or out, with none).
    void switchAccount(std::optional<QString> account);

    // The schedule records the server holds for an account.
    qsizetype serverRecordCount(const QString& account) const;
    const std::shared_ptr<platform::cloud::SimulatedCloudServer>& server() const { return m_device->server(); }

    platform::cloud::AccountStatus status = platform::cloud::AccountStatus::available;
    bool failCheck = false;
    bool held = false;
    int checks = 0;
    void release();

signals:
    void released();

private:
    std::shared_ptr<platform::cloud::SimulatedCloudContainer> m_device;
};

// A desktop without a Secret Service: the password can only come from the account file.
class NoSecretService : public platform::cloud::CloudAccountSecretStore {
public:
    Lookup lookupPassword(const QString&, const QString&) override { return {}; }
};

// Installs the fake container for every lookup while it lives.
class FakeCloud {
public:
    FakeCloud();
    std::shared_ptr<FakeCloudContainer> container;

private:
    platform::cloud::ScopedCloudContainerFactory m_factory;
};

} // namespace hourlet::test
