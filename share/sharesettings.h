#pragma once

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Sharing calls over the network, kept under [Network] in the settings file. Off unless the
// user turns it on: the protocol has no password.
struct ShareSettings
{
    enum class Mode {
        Off,
        Local, // 127.0.0.1 and ::1 only: clients on this computer
        Lan, // every address of the computer
    };
    using Range = QPair<QHostAddress, int>;

    Mode mode = Mode::Off;
    quint16 port = 3333;
    // Who may connect in Lan mode; empty: everyone who can reach the port.
    QList<Range> allow;
    QString line = QStringLiteral("-"); // the LINE field of every call sent

    static QString modeName(Mode mode);
    // "192.168.1.0/24, ::1": the ranges as the file and the dialog write them.
    QString allowText() const;
    // Reads ranges written as allowText() does, separated by commas or spaces; a plain
    // address is a range of one. Each part that is not a range is named in bad.
    static QList<Range> parseAllow(const QString &text, QStringList *bad);
    // Whether address may connect under these settings.
    bool allows(const QHostAddress &address) const;

    // The [Network] group of the settings file at path. A missing file or key keeps the
    // default; a value that makes no sense does too, and is named in problem.
    static ShareSettings load(const QString &path, QString *problem);
    bool save(const QString &path, QString *error) const;
};
