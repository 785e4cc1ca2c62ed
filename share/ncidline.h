#pragma once

#include <history/callsfile.h>
#include <remote/inboundcall.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// The text lines of the NCID protocol that a modem server sends: one call as its field
// pairs, and the lines around them. Every line ends in CR LF.
namespace NcidLine {

// What a line says of a call: the fields a CID line carries.
struct Call
{
    QDateTime when; // local time of the number line
    QString number; // as received; empty when none arrived
    QString name; // the phone book's name; empty when none matched
    QString networkName; // the name the telephone network sent; empty when none

    static Call from(const InboundCall &call);
    static Call from(const CallsFile::Call &line);
};

// "CID:", "CIDLOG:" and "HUP:" share the field pairs; only their label differs.
enum class Kind { Cid, CidLog, Hup };

// The field data as sent: every "*", CR and LF deleted, so that no data can close its field
// and open another, nor end the line.
QString field(const QString &data);
// "CID: *DATE*mmddyyyy*TIME*hhmm*LINE*..*NMBR*..*MESG*NONE*NAME*..*" and CR LF.
QByteArray call(Kind kind, const Call &call, const QString &line);
// "MSG: " and text.
QByteArray message(const QString &text);
QByteArray announce();
QByteArray endOfLog();

// A line as a client reads it: its label ("CID", "CIDLOG", "HUP", "MSG", "200", "300"...),
// the field pairs of a call line in order, and the text of the rest. Nothing for a line that
// has no label.
struct Parsed
{
    QString label;
    QList<QPair<QString, QString>> fields;
    QString text;

    QString value(const QString &name) const;
};
std::optional<Parsed> parse(QByteArrayView line);

} // namespace NcidLine
