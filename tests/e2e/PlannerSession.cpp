/*
 * Drives the program's main window through a DesktopSession and checks the results both on screen
 * and in the program's stored files. A scenario calls start, may call things to seed a task
 * database, and then calls launch. launch finds the window, its top-left corner and the hour grid,
 * and later steps rely on m_window, m_grid and m_gridRight set there. Screenshots are numbered by
 * shot and written out only when a test fails or HOURLET_E2E_KEEP_SHOTS is set. Waits poll the
 * screen or the schedule database until a condition holds.
 */
#include "PlannerSession.h"

#include "ThingsDatabaseBuilder.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>

namespace hourlet::e2e {

// m_files takes its folder from m_desktop, so m_desktop must be declared before m_files for its
// temporary home to exist here.
PlannerSession::PlannerSession() : m_files(m_desktop.home()) {}

PlannerSession::~PlannerSession() = default;

// Returns false so that a failing step can end with return fail(...).
bool PlannerSession::fail(const QString& message)
{
    m_error = message;
    return false;
}

// Combines this session's message, the desktop's reason and at most the last 2000 characters of
// the program's standard error.
QString PlannerSession::error()
{
    QString text = m_error;
    if (!m_desktop.error().isEmpty())
        text += QStringLiteral(" (") + m_desktop.error() + QStringLiteral(")");
    const QString stderrText = m_desktop.programErrors().trimmed();
    if (!stderrText.isEmpty())
        text += QStringLiteral("\nprogram said: ") + stderrText.right(2000);
    return text;
}

bool PlannerSession::start()
{
    if (!m_desktop.start())
        return fail(QStringLiteral("no X server"));
    return true;
}

QString PlannerSession::thingsFolder() const
{
    return QDir(m_desktop.home()).filePath(QStringLiteral("Things"));
}

// The builder is made on the first call only; later calls return the same one and ignore remember.
// With remember set, the folder's path is stored as UTF-8 bytes under the
// things3DatabaseDirBookmark setting.
test::ThingsDatabaseBuilder& PlannerSession::things(bool remember)
{
    if (!m_things) {
        QDir().mkpath(thingsFolder());
        m_things = std::make_unique<test::ThingsDatabaseBuilder>(QDir(thingsFolder()).filePath(QStringLiteral("main.sqlite")));
        if (remember)
            m_files.writeSettings({{QStringLiteral("things3DatabaseDirBookmark"), thingsFolder().toUtf8()}});
    }
    return *m_things;
}

// The window title must be exactly "Hourlet". Focus has to be given explicitly because no window
// manager does it. With locate false this returns after focusing and leaves m_grid unset.
// startHour is passed to locateGrid in minutes, so 8 becomes 480.
bool PlannerSession::launch(bool locate, qint64 startHour, const QProcessEnvironment& extra)
{
    if (!m_desktop.launch(QStringLiteral(HOURLET_BINARY), {}, extra))
        return fail(QStringLiteral("the program did not start"));
    const auto window = m_desktop.waitForWindow(QStringLiteral("^Hourlet$"));
    if (!window)
        return fail(QStringLiteral("no main window appeared"));
    m_window = *window;
    const auto geometry = m_desktop.windowGeometry(m_window);
    if (!geometry)
        return fail(QStringLiteral("the main window's place is unknown"));
    m_origin = geometry->topLeft();
    if (!m_desktop.focus(m_window))
        return fail(QStringLiteral("the main window took no focus"));
    if (!locate)
        return true;
    return relocateGrid(startHour, 15000);
}

bool PlannerSession::relocateGrid(qint64 startHour, int timeoutMs)
{
    // The panes settle over the first frames (the split moves once the window has its size), so
    // the grid counts as found once it has stayed in one place for a while.
    std::optional<GridPlacement> placement;
    std::optional<GridPlacement> previous;
    // Two missing placements never count as the same, so while no grid is found the timer keeps
    // restarting.
    auto same = [](const std::optional<GridPlacement>& a, const std::optional<GridPlacement>& b) {
        return a && b && a->contentLeft == b->contentLeft && a->contentRight == b->contentRight
            && a->firstLineY == b->firstLineY && a->lineCount == b->lineCount;
    };
    QElapsedTimer steady;
    const bool found = waitFor(
        [&] {
            previous = placement;
            placement = locateGrid(m_desktop.screenshot(m_window), startHour * 60);
            // A grid counts as found only after identical results for steadyMs (150 ms), which
            // takes several polls 30 ms apart.
            if (!same(placement, previous))
                steady.start();
            return same(placement, previous) && steady.elapsed() >= steadyMs;
        },
        timeoutMs, 30);
    if (!found) {
        // The shot is taken before failing, so the saved shots show what the window held instead
        // of a grid.
        shot(QStringLiteral("no-grid"));
        return fail(QStringLiteral("no hour grid on the main window"));
    }
    m_grid = *placement;
    m_gridRight = placement->contentRight;
    return true;
}

// Returns the exit status, or nothing when the key could not be sent or the program did not exit
// within 10 seconds.
std::optional<int> PlannerSession::quit()
{
    if (!m_desktop.key(m_window, {QStringLiteral("ctrl+q")}))
        return std::nullopt;
    return m_desktop.waitForExit(10000);
}

QImage PlannerSession::shot(const QString& name)
{
    // The running two-digit number keeps saved files in the order they were taken; for example,
    // the third shot named "grid" is saved as "03-grid".
    return m_desktop.shoot(QStringLiteral("%1-%2").arg(++m_shotNumber, 2, 10, QLatin1Char('0')).arg(name), m_window);
}

void PlannerSession::keepShotsOfScenario(const QString& suffix)
{
    // Nothing is written for a passing test unless HOURLET_E2E_KEEP_SHOTS is set.
    if (!QTest::currentTestFailed() && !qEnvironmentVariableIsSet("HOURLET_E2E_KEEP_SHOTS"))
        return;
    const QString folder = saveShots(QString::fromLatin1(QTest::currentTestFunction()) + suffix);
    qWarning("screenshots of the scenario: %s", qPrintable(folder));
}

QImage PlannerSession::settledShot(const QString& name, const QImage& from, const QRect& area)
{
    // The settled image only decides whether to go on. The kept shot is a fresh screenshot taken
    // afterwards, and on failure one is still taken to show the window.
    if (m_desktop.settledScreenshot(m_window, from, area).isNull()) {
        fail(QStringLiteral("the window did not settle for the shot \"%1\"").arg(name));
        shot(name);
        return {};
    }
    return shot(name);
}

QList<QRect> PlannerSession::taskListLines(const QImage& image) const
{
    // The list starts below the menu bar, where the column takes the list's background, which
    // the bottom corner shows; its lines are anything drawn on it.
    if (image.isNull())
        return {};
    // The background colour is sampled 4 pixels in from the bottom-left corner. The scan then
    // moves down from the top until column x=4 shows that colour for four rows in a row, searching
    // no lower than half the height.
    const QRgb background = image.pixel(4, image.height() - 4);
    int top = 0;
    while (top < image.height() / 2) {
        bool plain = true;
        for (int y = top; y < top + 4 && plain; ++y)
            plain = shareOfColour(image, QRect(4, y, 1, 1), background, 2) == 1.0;
        if (plain)
            break;
        ++top;
    }
    return inkBands(image, 8, taskListRight(), top, 60);
}

// Unlike relocateGrid, this ignores waitFor's result. It returns the last lines read even if they
// never held still, so the caller must check them. An empty list never counts as settled.
QList<QRect> PlannerSession::settledTaskListLines(const QString& name, int timeoutMs)
{
    QList<QRect> previous;
    QList<QRect> lines;
    QElapsedTimer steady;
    waitFor(
        [&] {
            previous = lines;
            lines = taskListLines(m_desktop.screenshot(m_window));
            if (lines.isEmpty() || lines != previous)
                steady.start();
            return !lines.isEmpty() && lines == previous && steady.elapsed() >= steadyMs;
        },
        timeoutMs, 30);
    shot(name);
    return lines;
}

// A card spans from the grid point at its start minute, offset 76, down to one pixel above the
// point of its end minute, and ends 9 pixels left of the content's right edge. For example, start
// 540 with duration 60 uses the points for 540 and 600.
QRect PlannerSession::cardRect(qint64 startMinute, qint64 duration) const
{
    const QPoint topLeft = m_grid.pointAt(startMinute, 76);
    const QPoint bottom = m_grid.pointAt(startMinute + duration, 0);
    return QRect(QPoint(topLeft.x(), topLeft.y()), QPoint(m_gridRight - 8 - 1, bottom.y() - 1));
}

// An unreadable file counts as "not yet". m_lastTimeBlocks keeps the last successful read so a
// failure message can show it.
bool PlannerSession::waitForTimeBlocks(const std::function<bool(const QList<StoredBlock>&)>& condition, int timeoutMs)
{
    return waitFor(
        [&] {
            const auto blocks = m_files.timeBlocks();
            if (!blocks)
                return false;
            m_lastTimeBlocks = *blocks;
            return condition(*blocks);
        },
        timeoutMs);
}

bool PlannerSession::waitForStandaloneBlocks(const std::function<bool(const QList<StoredBlock>&)>& condition,
                                             int timeoutMs)
{
    // As for time blocks: an unreadable file keeps waiting, and m_lastStandaloneBlocks keeps the
    // last rows read.
    return waitFor(
        [&] {
            const auto blocks = m_files.standaloneBlocks();
            if (!blocks)
                return false;
            m_lastStandaloneBlocks = *blocks;
            return condition(*blocks);
        },
        timeoutMs);
}

// Today's local date in the yyyy-MM-dd form, for matching against StoredBlock.date.
QString todayKey()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

// Returns the share of pixels in the area where any channel differs by more than the tolerance.
// Images of different sizes count as fully changed (1), and an area outside the image counts as
// unchanged (0). Converting to RGB32 lets each scan line be read as QRgb whatever the source
// format was. For example, 25 changed pixels in a 100×10 area give 0.025.
double changedShare(const QImage& before, const QImage& after, const QRect& area, int tolerance)
{
    if (before.size() != after.size())
        return 1;
    const QImage a = before.convertToFormat(QImage::Format_RGB32);
    const QImage b = after.convertToFormat(QImage::Format_RGB32);
    const QRect inside = area.intersected(a.rect());
    if (inside.isEmpty())
        return 0;
    int changed = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const auto* la = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* lb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (std::abs(qRed(la[x]) - qRed(lb[x])) > tolerance || std::abs(qGreen(la[x]) - qGreen(lb[x])) > tolerance
                || std::abs(qBlue(la[x]) - qBlue(lb[x])) > tolerance)
                ++changed;
        }
    }
    return double(changed) / (double(inside.width()) * inside.height());
}

} // namespace hourlet::e2e
