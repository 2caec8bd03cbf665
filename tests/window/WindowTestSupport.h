#pragma once

#include "AppStateSandbox.h"
#include "TestSupport.h"

#include "state/AppState.h"

#include <QLocale>

#include <memory>

namespace hourlet::test {

// An application state on the real schedule database of the sandbox, initialised, with a task
// source of the test's own.
struct RunningState {
    FakeFolderChooser chooser;
    std::unique_ptr<state::AppState> state = makeAppState(chooser);
    std::shared_ptr<FakeTaskProvider> provider = std::make_shared<FakeTaskProvider>();

    RunningState()
    {
        state->setTaskProvider(provider);
        hourlet::test::waitFor(state->initialize());
    }
    store::ScheduleStore& store() const { return *state->scheduleStore(); }
};

// Sets the default locale for one test and puts the earlier one back.
class ScopedLocale {
public:
    explicit ScopedLocale(const QLocale& locale) : m_previous(QLocale()) { QLocale::setDefault(locale); }
    ~ScopedLocale() { QLocale::setDefault(m_previous); }

private:
    QLocale m_previous;
};

// Makes a write to one table of the schedule database fail from now on, as a full disk or a
// damaged file would: a trigger that aborts the statement.
void failWrites(store::ScheduleStore& store, const QString& table, const QString& operation);

} // namespace hourlet::test
