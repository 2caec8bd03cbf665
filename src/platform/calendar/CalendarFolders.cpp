#include "platform/calendar/CalendarFolders.h"

#include "platform/calendar/CalendarLog.h"
#include "platform/calendar/FolderWatches.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace hourlet::platform::calendar {

namespace {

// Nested folders deeper than this under ~/.calendars are not looked at.
constexpr int maximumVdirDepth = 4;

const QString colorFileName = QStringLiteral("color");
const QString displayNameFileName = QStringLiteral("displayname");
const QString evolutionFileName = QStringLiteral("calendar.ics");

struct FolderEntry {
    QString name;
    // The folder listing says it is a plain file, so it needs no look of its own.
    bool isPlainFile;

    friend bool operator<(const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; }
};

// The entries of a folder by name, or nothing when the folder cannot be read. QDir cannot tell
// an unreadable folder from an empty one. The folder is watched (when there are watches) before
// it is listed, so that what changes in it after the listing is reported.
std::optional<QList<FolderEntry>> folderEntries(const QString& path, FolderWatches* watches)
{
    DIR* folder = ::opendir(QFile::encodeName(path).constData());
    if (!folder) {
        qCWarning(lcCalendar, "Skipped the calendar folder %s: %s", qUtf8Printable(path), std::strerror(errno));
        return std::nullopt;
    }
    if (watches)
        watches->add(path);
    QList<FolderEntry> entries;
    while (const dirent* entry = ::readdir(folder)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        entries.append({QFile::decodeName(name), entry->d_type == DT_REG});
    }
    ::closedir(folder);
    // In a stable order where it matters: which of several ways to one folder counts. The order
    // of plain files does not matter, and there are many of them.
    std::stable_partition(entries.begin(), entries.end(), [](const FolderEntry& entry) { return !entry.isPlainFile; });
    const auto plainFiles = std::find_if(entries.begin(), entries.end(), [](const FolderEntry& entry) { return entry.isPlainFile; });
    std::sort(entries.begin(), plainFiles);
    return entries;
}

QString readSmallTextFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(4096)).trimmed();
}

// "#RRGGBB" or "#RRGGBBAA".
std::optional<QColor> parseColor(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^#([0-9a-fA-F]{6})([0-9a-fA-F]{2})?$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const uint rgb = match.captured(1).toUInt(nullptr, 16);
    const int alpha = match.hasCaptured(2) ? match.captured(2).toInt(nullptr, 16) : 255;
    return QColor((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff, alpha);
}

bool isIcsName(const QString& name)
{
    return name.endsWith(QLatin1String(".ics"), Qt::CaseInsensitive);
}

// The nearest folder that exists on the way to path, so that creating path is noticed.
QString nearestExistingFolder(QString path)
{
    while (!path.isEmpty() && !QFileInfo(path).isDir()) {
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            return {};
        path = parent;
    }
    return path;
}

class Scanner {
public:
    Scanner(CalendarScan& scan, FolderWatches* watches) : m_scan(scan), m_watches(watches) {}

    void scanVdirFolder(const QString& folder, const QString& relativePath, int depth)
    {
        if (!firstVisit(folder))
            return;
        const std::optional<QList<FolderEntry>> entries = folderEntries(folder, m_watches);
        if (!entries) {
            ++m_scan.unreadableCalendars;
            return;
        }
        m_scan.watchedFolders.append(folder);
        QStringList items;
        QStringList folders;
        QStringList linkedFolders;
        bool hasMetadata = false;
        for (const FolderEntry& entry : *entries) {
            const QString& name = entry.name;
            if (name.startsWith(QLatin1Char('.')))
                continue; // temporary files of sync tools and hidden folders
            if (!entry.isPlainFile) {
                const QString path = folder + QLatin1Char('/') + name;
                const QFileInfo info(path);
                if (info.isDir()) {
                    (info.isSymLink() ? linkedFolders : folders).append(name);
                    continue;
                }
                if (info.isSymLink() && !info.exists()) {
                    qCWarning(lcCalendar, "Skipped %s: the link leads nowhere", qUtf8Printable(path));
                    continue;
                }
            }
            if (isIcsName(name)) {
                items.append(folder + QLatin1Char('/') + name);
            } else if (name == colorFileName || name == displayNameFileName) {
                hasMetadata = true;
            }
        }
        // Real folders first, so a folder reached also through a link keeps its own name.
        if (depth < maximumVdirDepth) {
            for (const QString& name : folders + linkedFolders) {
                const QString childPath = relativePath.isEmpty() ? name : relativePath + QLatin1Char('/') + name;
                scanVdirFolder(folder + QLatin1Char('/') + name, childPath, depth + 1);
            }
        }
        if (items.isEmpty() && !hasMetadata)
            return;
        ++m_scan.readableCalendars;
        auto calendar = std::make_shared<Calendar>();
        calendar->calendarIdentifier = QStringLiteral("vdir:") + relativePath;
        calendar->title = readSmallTextFile(folder + QLatin1Char('/') + displayNameFileName);
        if (calendar->title.isEmpty())
            calendar->title = QFileInfo(folder).fileName();
        calendar->color = parseColor(readSmallTextFile(folder + QLatin1Char('/') + colorFileName));
        for (const QString& item : items)
            m_scan.files.append({item, calendar, false});
    }

    void scanEvolutionRoot(const QString& root)
    {
        if (!firstVisit(root))
            return;
        const std::optional<QList<FolderEntry>> entries = folderEntries(root, m_watches);
        if (!entries) {
            ++m_scan.unreadableCalendars;
            return;
        }
        m_scan.watchedFolders.append(root);
        for (const FolderEntry& entry : *entries) {
            const QString& name = entry.name;
            const QString folder = root + QLatin1Char('/') + name;
            if (!name.startsWith(QLatin1Char('.')) && QFileInfo(folder).isDir())
                scanEvolutionCalendar(folder, name);
        }
    }

    void watchUntilCreated(const QString& root)
    {
        const QString folder = nearestExistingFolder(root);
        if (!folder.isEmpty() && !m_scan.watchedFolders.contains(folder)) {
            if (m_watches)
                m_watches->add(folder);
            m_scan.watchedFolders.append(folder);
        }
    }

private:
    void scanEvolutionCalendar(const QString& folder, const QString& name)
    {
        if (!firstVisit(folder))
            return;
        const std::optional<QList<FolderEntry>> entries = folderEntries(folder, m_watches);
        if (!entries) {
            ++m_scan.unreadableCalendars;
            return;
        }
        m_scan.watchedFolders.append(folder);
        if (std::none_of(entries->cbegin(), entries->cend(),
                         [](const FolderEntry& entry) { return entry.name == evolutionFileName; }))
            return;
        auto calendar = std::make_shared<Calendar>();
        calendar->calendarIdentifier = QStringLiteral("evolution:") + name;
        calendar->title = name;
        m_scan.files.append({folder + QLatin1Char('/') + evolutionFileName, calendar, true});
    }

    // False when the folder's real path was visited before (through a link, or a link loop).
    bool firstVisit(const QString& folder)
    {
        const QString real = QFileInfo(folder).canonicalFilePath();
        if (real.isEmpty())
            return true; // cannot be resolved: opening it will fail and say so
        if (m_visited.contains(real))
            return false;
        m_visited.insert(real);
        return true;
    }

    CalendarScan& m_scan;
    FolderWatches* m_watches;
    QSet<QString> m_visited;
};

// An entry that is there, also as a link that leads nowhere.
bool entryExists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

CalendarLocations CalendarLocations::standard()
{
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return {QDir::homePath() + QStringLiteral("/.calendars"),
            dataHome + QStringLiteral("/evolution/calendar")};
}

CalendarScan scanCalendars(const CalendarLocations& locations, FolderWatches* watches)
{
    CalendarScan scan;
    Scanner scanner(scan, watches);
    if (entryExists(locations.vdirRoot))
        scanner.scanVdirFolder(locations.vdirRoot, QString(), 0);
    else
        scanner.watchUntilCreated(locations.vdirRoot);
    if (entryExists(locations.evolutionRoot))
        scanner.scanEvolutionRoot(locations.evolutionRoot);
    else
        scanner.watchUntilCreated(locations.evolutionRoot);
    if (watches)
        watches->keepOnly(scan.watchedFolders);
    return scan;
}

} // namespace hourlet::platform::calendar
