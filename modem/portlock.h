#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The lock file another program (or another Varnel) leaves on a serial port it holds:
// LCK..<device name, with / replaced by _> in /run/lock (which is /var/lock). Programs write
// the process number in one of two forms, binary (four bytes) or ASCII (padded with spaces,
// often followed by the program's name). A lock whose process no longer runs is stale.
struct PortLock
{
    enum class State {
        Free, // no lock file, or one that names no process
        Held, // names a running process: the port must not be opened
        StaleRemoved, // named a process that has ended, and was removed
        StaleStuck, // names a process that has ended, and may not be removed
    };

    State state = State::Free;
    qint64 pid = 0;
    QString command; // the holder's name, from /proc/<pid>/comm
    QString path; // the lock file

    // What the lock says, in one sentence for a person.
    QString describe() const;

    // Looks for a lock on portName, by the name given and by the device a link points to,
    // and removes a stale one where it may.
    static PortLock check(const QString &portName);
    // The folders searched: $VARNEL_LOCK_DIR when set (tests cannot write /run/lock), else
    // /run/lock and /var/lock, once each.
    static QStringList folders();
    // "/dev/ttyACM0" locks as "LCK..ttyACM0", "/dev/pts/3" as "LCK..pts_3".
    static QString fileName(const QString &portName);
    // The process number a lock file holds, in either form.
    static std::optional<qint64> pidOf(const QByteArray &content);
};
