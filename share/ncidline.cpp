#include "ncidline.h"

#include <QCoreApplication>

namespace NcidLine {

Call Call::from(const InboundCall &call)
{
    return {call.when, call.number, call.name, call.networkName};
}

Call Call::from(const CallsFile::Call &line)
{
    return {QDateTime(line.date, line.time), line.number, line.name, line.networkName};
}

QString field(const QString &data)
{
    QString kept = data;
    kept.remove(QLatin1Char('*'));
    kept.remove(QLatin1Char('\r'));
    kept.remove(QLatin1Char('\n'));
    return kept;
}

QByteArray call(Kind kind, const Call &c, const QString &line)
{
    static const char *const Labels[] = {"CID: ", "CIDLOG: ", "HUP: "};
    const QString number = field(c.number);
    QString name = field(c.name);
    if (name.isEmpty())
        name = field(c.networkName);
    const QString lineName = field(line);
    // Each pair is "*LABEL*data", and the line ends in one more "*" after the last data.
    const QString text = QStringLiteral("*DATE*%1*TIME*%2*LINE*%3*NMBR*%4*MESG*NONE*NAME*%5*")
                                 .arg(c.when.date().toString(QStringLiteral("MMddyyyy")),
                                      c.when.time().toString(QStringLiteral("HHmm")),
                                      lineName.isEmpty() ? QStringLiteral("-") : lineName,
                                      number.isEmpty() ? QStringLiteral("-") : number,
                                      name.isEmpty() ? QStringLiteral("NO NAME") : name);
    return Labels[int(kind)] + text.toUtf8() + "\r\n";
}

QByteArray message(const QString &text)
{
    QString kept = text;
    kept.remove(QLatin1Char('\r'));
    kept.remove(QLatin1Char('\n'));
    return "MSG: " + kept.toUtf8() + "\r\n";
}

QByteArray announce()
{
    return "200 Varnel " + QCoreApplication::applicationVersion().toUtf8().trimmed()
            + " NCID server\r\n";
}

QByteArray endOfLog()
{
    return QByteArrayLiteral("300 End of call log\r\n");
}

QString Parsed::value(const QString &name) const
{
    for (const auto &pair : fields) {
        if (pair.first == name)
            return pair.second;
    }
    return {};
}

std::optional<Parsed> parse(QByteArrayView bytes)
{
    QString line = QString::fromUtf8(bytes);
    while (line.endsWith(u'\n') || line.endsWith(u'\r'))
        line.chop(1);
    Parsed parsed;
    const qsizetype colon = line.indexOf(u':');
    const qsizetype space = line.indexOf(u' ');
    // "CID: ..." and the like carry a colon; "200 ..." and "300 ..." a number and a space.
    if (colon > 0 && (space < 0 || colon < space)) {
        parsed.label = line.left(colon);
        parsed.text = line.mid(colon + 1).trimmed();
    } else if (space > 0) {
        parsed.label = line.left(space);
        parsed.text = line.mid(space + 1);
    } else if (!line.isEmpty()) {
        parsed.label = line;
    } else {
        return std::nullopt;
    }
    if (parsed.text.startsWith(u'*')) {
        const QStringList parts = parsed.text.split(u'*');
        // "*A*a*B*b*" splits into "", "A", "a", "B", "b", "".
        for (qsizetype i = 1; i + 1 < parts.size(); i += 2)
            parsed.fields.append({parts.at(i), parts.at(i + 1)});
    }
    return parsed;
}

} // namespace NcidLine
