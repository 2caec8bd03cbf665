#pragma once

#include "DesktopSession.h"
#include "HourletFiles.h"
#include "ScreenLayout.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include <memory>
#include <optional>

namespace hourlet::test {
class ThingsDatabaseBuilder;
}

namespace hourlet::e2e {

// One run of the real program for a scenario: a private desktop, a Things 3 database written by
// the test (or none), the program's files, and the main window found on screen with its hour
// grid located. Positions are image coordinates of the main window's screenshot; input goes to
// the matching screen points.
class PlannerSession {
public:
    PlannerSession();
    ~PlannerSession();

    DesktopSession& desktop() { return m_desktop; }
    const HourletFiles& files() const { return m_files; }
    // The failure text so far (the last step that went wrong, with the program's standard error).
    QString error();

    // The private X server.
    bool start();
    // A Things 3 database in a folder of the home; the folder is remembered in the settings
    // as the program remembers a chosen one unless `remember` is false.
    test::ThingsDatabaseBuilder& things(bool remember = true);
    QString thingsFolder() const;

    // Starts the program and waits for its main window; with `locate`, also until the hour grid
    // is drawn (grid start hour given) and located.
    bool launch(bool locate = true, qint64 startHour = 9, const QProcessEnvironment& extra = {});
    // Ctrl+Q and the exit status, or nothing when the program did not end in time.
    std::optional<int> quit();

    const QString& window() const { return m_window; }
    const GridPlacement& grid() const { return m_grid; }
    // Locates the grid again (after a change of the hours).
    bool relocateGrid(qint64 startHour, int timeoutMs = 5000);

    QPoint toScreen(QPoint imagePoint) const { return imagePoint + m_origin; }
    // A screenshot of the main window, kept for the failure report under the given name.
    QImage shot(const QString& name);
    // The same once the window holds still after differing from `from` (see
    // DesktopSession::settledScreenshot); null when it does not.
    QImage settledShot(const QString& name, const QImage& from = {}, const QRect& area = {});

    // Text lines of the task list (headers and rows), top to bottom.
    QList<QRect> taskListLines(const QImage& image) const;
    // The task list's lines as they settle: the same twice in a row.
    QList<QRect> settledTaskListLines(const QString& name, int timeoutMs = 5000);
    int taskListRight() const { return m_grid.contentLeft - 8; }
    // The card area of a span of minutes, from x 76 to the grid's right edge less 8.
    QRect cardRect(qint64 startMinute, qint64 duration) const;
    int gridRight() const { return m_gridRight; }

    // Waits until the schedule's blocks satisfy a condition; the last blocks read.
    bool waitForTimeBlocks(const std::function<bool(const QList<StoredBlock>&)>& condition, int timeoutMs = 5000);
    bool waitForStandaloneBlocks(const std::function<bool(const QList<StoredBlock>&)>& condition, int timeoutMs = 5000);
    const QList<StoredBlock>& lastTimeBlocks() const { return m_lastTimeBlocks; }
    const QList<StoredBlock>& lastStandaloneBlocks() const { return m_lastStandaloneBlocks; }

    // Writes the shots of a failed scenario; the folder.
    QString saveShots(const QString& scenario) { return m_desktop.saveShots(scenario); }
    // For a scenario's cleanup(): writes its shots when it failed, or with HOURLET_E2E_KEEP_SHOTS
    // set (for a person to look at) also when it passed, in a folder of the scenario's name and
    // the suffix, and says where.
    void keepShotsOfScenario(const QString& suffix = {});

private:
    bool fail(const QString& message);
    DesktopSession m_desktop;
    HourletFiles m_files;
    std::unique_ptr<test::ThingsDatabaseBuilder> m_things;
    QString m_window;
    QPoint m_origin;
    GridPlacement m_grid;
    int m_gridRight = 0;
    int m_shotNumber = 0;
    QString m_error;
    QList<StoredBlock> m_lastTimeBlocks;
    QList<StoredBlock> m_lastStandaloneBlocks;
};

// Today's day key, as the schedule stores it.
QString todayKey();

// The share of pixels of an area that differ between two images of the same size.
double changedShare(const QImage& before, const QImage& after, const QRect& area, int tolerance = 12);

} // namespace hourlet::e2e
