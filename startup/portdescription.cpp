#include "portdescription.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

QString PortDescription::details() const
{
    QStringList parts;
    for (const QString &part : {description, manufacturer})
        if (!part.isEmpty())
            parts << part;
    if (!serialNumber.isEmpty())
        parts << QCoreApplication::translate("PortDescription", "serial number %1")
                         .arg(serialNumber);
    if (!stableName.isEmpty())
        parts << stableName;
    return parts.join(QStringLiteral(", "));
}

QString PortDescription::line() const
{
    const QString more = details();
    return more.isEmpty() ? device : device + u'\t' + more;
}

QString PortDescription::defaultByIdFolder() { return QStringLiteral("/dev/serial/by-id"); }

QList<PortDescription> PortDescription::available(const QString &byIdFolder)
{
    // udev's by-id links name a USB modem by maker, model and serial number.
    const QFileInfoList links =
            QDir(byIdFolder).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    QList<PortDescription> ports;
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos) {
        PortDescription port {info.systemLocation(),
                              info.description(),
                              info.manufacturer(),
                              info.serialNumber(),
                              {}};
        const QString target = QFileInfo(port.device).canonicalFilePath();
        for (const QFileInfo &link : links) {
            if (link.isSymLink() && link.canonicalFilePath() == target) {
                port.stableName = link.absoluteFilePath();
                break;
            }
        }
        ports << port;
    }
    return ports;
}
