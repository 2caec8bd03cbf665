#pragma once

#include "state/AppState.h"
#include "sources/TaskProvider.h"
#include "store/ScheduleStore.h"

#include <QStringList>

#include <memory>

namespace hourlet::test {

// A task list the test fills.
class GridTaskProvider : public sources::TaskProvider {
    Q_OBJECT
public:
    using TaskProvider::setTasks;
    // One task per identifier, titled "Task <id>", in project "Project <id>".
    void setTaskIDs(const QStringList& ids);
    QCoro::Task<> startObserving() override { co_return; }
    void stopObserving() override {}
    QCoro::Task<> refresh() override { co_return; }
};

// An application state with the default hours 9 to 17, the time line shown, the test's task list,
// and an empty schedule store opened for the selected day. Everything lives in a temporary home.
struct GridFixture {
    // Points HOME and the XDG folders into a temporary folder; call first in initTestCase.
    static void enterSandbox();

    GridFixture();
    ~GridFixture();

    store::ScheduleStore& store() const { return *state->scheduleStore(); }
    // Runs one SQL statement on the schedule database behind the store's back.
    void execute(const QString& sql) const;
    // Makes every write of the table fail from now on.
    void refuseWrites(const QString& table) const;

    std::unique_ptr<state::AppState> state;
    std::shared_ptr<GridTaskProvider> tasks;
};

} // namespace hourlet::test
