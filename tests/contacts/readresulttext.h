#pragma once

#include <contacts/readresult.h>

#include <QStringList>

// A reader's result as lines a test table can spell out: "name|number" for each entry found,
// "where: why" for each one left out.
inline QStringList entries(const Contacts::ReadResult &result)
{
    QStringList list;
    for (const Contacts::Found &found : result.found)
        list << found.entry.name + u'|' + found.entry.number;
    return list;
}

inline QStringList skipped(const Contacts::ReadResult &result)
{
    QStringList list;
    for (const Contacts::Skipped &skip : result.skipped)
        list << Contacts::describe(skip.origin) + QLatin1StringView(": ")
                        + Contacts::describe(skip.reason);
    return list;
}
