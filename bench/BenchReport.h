#pragma once

#include <QFile>
#include <QString>

// The machine's load average (its first three figures), which every timing depends on.
inline QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(file.readAll().split(' ').mid(0, 3).join(' '));
}

// How a figure compares with its goal, as every bench prints it.
inline const char* verdict(bool met)
{
    return met ? "met" : "NOT met";
}
