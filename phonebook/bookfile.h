#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>


// The bytes of the phone book file, apart from the model that shows them.
namespace BookFile {

struct Entry
{
    QString name;
    QString number;

    friend bool operator==(const Entry &, const Entry &) = default;
};
} // namespace BookFile
// Moved as bytes when a list of them grows: a large book is read without copying it over.
Q_DECLARE_TYPEINFO(BookFile::Entry, Q_RELOCATABLE_TYPE);
namespace BookFile {

struct Parsed
{
    QList<Entry> entries;
    // The bytes stopped in the middle of an entry; entries holds what came before.
    bool damaged = false;
};

struct Bytes
{
    QByteArray bytes;
    // Empty when the whole file was read; otherwise why not, with bytes holding what was.
    QString error;
};

// Fields in pairs, name first, across line ends. A pair with an empty name is skipped.
Parsed parse(QByteArrayView bytes);
// One line "name","number" CR LF per entry, in the order given, as UTF-8.
QByteArray format(const QList<Entry> &entries);
// The same for the entries of table at the indexes order gives, in that order.
QByteArray format(const QList<Entry> &table, const QList<int> &order);

Bytes read(const QString &path);

} // namespace BookFile
