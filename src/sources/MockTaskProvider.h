#pragma once

#include "sources/TaskProvider.h"

namespace hourlet::sources {

// The task source of demo mode: five sample projects and nineteen sample tasks dated from the
// day on which it starts. It never loads, never fails and has no tags.
class MockTaskProvider : public TaskProvider {
    Q_OBJECT

public:
    explicit MockTaskProvider(QObject* parent = nullptr);

    QCoro::Task<> startObserving() override;
    void stopObserving() override;
    // Loads the sample again, dated from the current day.
    QCoro::Task<> refresh() override;

    // Replaces the projects, then the tasks, with a fresh sample.
    void loadDemoData();
};

// Whether the environment asks for demo mode: HOURLET_DEMO is exactly "1".
bool isDemoModeRequested();

} // namespace hourlet::sources
