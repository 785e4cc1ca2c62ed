#include "sharesettings.h"

#include <common/settingsfile.h>

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QSettings>

namespace {
QString tr(const char *text) { return QCoreApplication::translate("ShareSettings", text); }

const QString Group = QStringLiteral("Network");
const QString ShareKey = QStringLiteral("share");
const QString PortKey = QStringLiteral("port");
const QString AllowKey = QStringLiteral("allow");
const QString LineKey = QStringLiteral("line");
} // namespace

QString ShareSettings::modeName(Mode mode)
{
    switch (mode) {
    case Mode::Off:
        return QStringLiteral("off");
    case Mode::Local:
        return QStringLiteral("local");
    case Mode::Lan:
        return QStringLiteral("lan");
    }
    return {};
}

QString ShareSettings::allowText() const
{
    QStringList parts;
    for (const Range &range : allow)
        parts << QStringLiteral("%1/%2").arg(range.first.toString()).arg(range.second);
    return parts.join(QStringLiteral(", "));
}

QList<ShareSettings::Range> ShareSettings::parseAllow(const QString &text, QStringList *bad)
{
    QList<Range> ranges;
    static const QRegularExpression Separators(QStringLiteral("[,\\s]+"));
    for (const QString &part : text.split(Separators, Qt::SkipEmptyParts)) {
        Range range = QHostAddress::parseSubnet(part);
        if (range.first.isNull() && !part.contains(u'/')) {
            const QHostAddress single(part);
            if (!single.isNull())
                range = {single, single.protocol() == QAbstractSocket::IPv6Protocol ? 128 : 32};
        }
        if (range.first.isNull())
            *bad << part;
        else
            ranges << range;
    }
    return ranges;
}

bool ShareSettings::allows(const QHostAddress &address) const
{
    if (mode != Mode::Lan || allow.isEmpty())
        return mode != Mode::Off;
    // A dual-stack socket reports an IPv4 client as ::ffff:a.b.c.d.
    QHostAddress peer = address;
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped)
        peer = QHostAddress(v4);
    for (const Range &range : allow) {
        if (peer.isInSubnet(range.first, range.second))
            return true;
    }
    return false;
}

ShareSettings ShareSettings::load(const QString &path, QString *problem)
{
    problem->clear();
    ShareSettings settings;
    QSettings file(path, QSettings::IniFormat);
    file.beginGroup(Group);
    QStringList nonsense;
    bool badAllow = false;
    if (const QVariant share = file.value(ShareKey); share.isValid()) {
        const QString word = share.toString().trimmed().toLower();
        bool known = false;
        for (const Mode mode : {Mode::Off, Mode::Local, Mode::Lan}) {
            if (word == modeName(mode)) {
                settings.mode = mode;
                known = true;
            }
        }
        if (!known)
            nonsense << tr("%1 is not off, local or lan").arg(ShareKey);
    }
    if (const QVariant port = file.value(PortKey); port.isValid()) {
        bool ok = false;
        const uint number = port.toString().trimmed().toUInt(&ok);
        if (ok && number >= 1 && number <= 65535)
            settings.port = quint16(number);
        else
            nonsense << tr("%1 is not a port number from 1 to 65535").arg(PortKey);
    }
    if (const QVariant allow = file.value(AllowKey); allow.isValid()) {
        // QSettings reads "a, b" as a list of two.
        const QString text = allow.toStringList().join(QStringLiteral(","));
        QStringList bad;
        const QList<Range> ranges = parseAllow(text, &bad);
        if (bad.isEmpty()) {
            settings.allow = ranges;
        } else {
            nonsense << tr("%1 holds %2, which is not an address range")
                                .arg(AllowKey, bad.join(QStringLiteral(", ")));
            // The default lets every address in: a list meant to narrow it must not widen it.
            badAllow = settings.mode == Mode::Lan;
            if (badAllow)
                settings.mode = Mode::Local;
        }
    }
    if (const QVariant line = file.value(LineKey); line.isValid()) {
        const QString text = line.toString().trimmed();
        if (!text.isEmpty())
            settings.line = text;
    }
    if (!nonsense.isEmpty())
        *problem = tr("The settings file %1 holds network values that make no sense (%2); "
                      "the defaults are used instead.")
                           .arg(QDir::toNativeSeparators(path), nonsense.join(QStringLiteral("; ")));
    if (badAllow)
        *problem += u' '
                + tr("Until %1 names the addresses to share with, calls are shared with this "
                     "computer only.")
                          .arg(AllowKey);
    return settings;
}

bool ShareSettings::save(const QString &path, QString *error) const
{
    QSettings file(path, QSettings::IniFormat);
    file.beginGroup(Group);
    file.setValue(ShareKey, modeName(mode));
    file.setValue(PortKey, port);
    file.setValue(AllowKey, allowText());
    file.setValue(LineKey, line);
    file.endGroup();
    return SettingsFile::write(file, error);
}
