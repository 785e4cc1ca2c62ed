#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Whole files, for tests that compare what the program wrote byte for byte.

// A file that cannot be read gives a marker no program here writes, so a comparison with the
// expected contents fails and shows why.
inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
