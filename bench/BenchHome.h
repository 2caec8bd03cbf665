#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Points the home, settings and data folders into `home`, so that a bench run neither reads
// nor changes the user's own settings and schedule.
inline void useHomeIn(const QString& home)
{
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/.local/share")));
}
