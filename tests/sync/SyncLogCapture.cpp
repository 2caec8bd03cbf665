/*
 * Catches the sync category's messages with a process-wide Qt message handler. The constructor
 * empties the shared list, enables info output by filter rule and installs capture, remembering
 * the handler it replaced, and the destructor puts that handler back. The list and the previous
 * handler live in function statics because a message handler is a plain function with no object to
 * hold them.
 */
#include "SyncLogCapture.h"

#include "platform/Logging.h"

#include <QLoggingCategory>

namespace hourlet::test {

namespace {

QStringList& captured()
{
    static QStringList lines;
    return lines;
}

QtMessageHandler& previousHandler()
{
    static QtMessageHandler handler = nullptr;
    return handler;
}

QString levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return QStringLiteral("debug");
    case QtInfoMsg: return QStringLiteral("info");
    case QtWarningMsg: return QStringLiteral("warning");
    case QtCriticalMsg:
    case QtFatalMsg: return QStringLiteral("error");
    }
    return QString();
}

void capture(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Categories are matched by name; sync messages are never forwarded, and debug ones are simply
    // dropped.
    if (context.category && qstrcmp(context.category, lcSync().categoryName()) == 0) {
        if (type != QtDebugMsg)
            captured().append(levelName(type) + QStringLiteral(": ") + message);
        return;
    }
    if (previousHandler())
        previousHandler()(type, context, message);
}

} // namespace

SyncLogCapture::SyncLogCapture()
{
    captured().clear();
    // This replaces any filter rules set before, so that info lines reach capture at all.
    QLoggingCategory::setFilterRules(QStringLiteral("com.dayslab.DayslabForThings3.sync.info=true"));
    m_previous = qInstallMessageHandler(capture);
    previousHandler() = m_previous;
}

SyncLogCapture::~SyncLogCapture()
{
    qInstallMessageHandler(m_previous);
    previousHandler() = nullptr;
}

QStringList SyncLogCapture::lines() const
{
    return captured();
}

int SyncLogCapture::count(const QString& line) const
{
    return int(captured().count(line));
}

int SyncLogCapture::countStartingWith(const QString& prefix) const
{
    return int(std::count_if(captured().cbegin(), captured().cend(),
                             [&prefix](const QString& line) { return line.startsWith(prefix); }));
}

} // namespace hourlet::test
