#pragma once

#include <QCommandLineOption>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <termios.h>

// --port DEVICE, which every yardstick that reads the modem takes.
inline QCommandLineOption portOption()
{
    return {QStringLiteral("port"), QStringLiteral("The modem's device."),
            QStringLiteral("device")};
}

// The modem's device for the yardsticks that read it themselves: non-blocking, and raw, as the
// program's serial port sets it (no echo, no line editing, CR left alone).
inline int openRawPort(const QString &device)
{
    const int fd = ::open(QFile::encodeName(device).constData(),
                          O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        qFatal("cannot open %s", qPrintable(device));
    termios raw;
    if (::tcgetattr(fd, &raw) == 0) {
        ::cfmakeraw(&raw);
        ::tcsetattr(fd, TCSANOW, &raw);
    }
    return fd;
}
