#pragma once

#include <QList>
#include <QString>

// A serial port as the system knows it, with what tells one modem from another.
struct PortDescription
{
    QString device; // the name --port takes, e.g. /dev/ttyACM0
    QString description;
    QString manufacturer;
    QString serialNumber;
    QString stableName; // /dev/serial/by-id/...: the same device after a replug

    // Description, manufacturer, serial number and stable name, those known, in one line.
    QString details() const;
    // The device first, so a script can cut it off: device, a tab, the details.
    QString line() const;

    static QList<PortDescription> available(const QString &byIdFolder = defaultByIdFolder());
    static QString defaultByIdFolder();
};
