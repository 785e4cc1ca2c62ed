#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpSocket>
#include <QTest>

// An NCID client on the loopback that keeps every line it reads, CR LF included.
class NcidClient : public QObject
{
public:
    explicit NcidClient(quint16 port, const QHostAddress &address = QHostAddress::LocalHost)
    {
        connect(&socket, &QTcpSocket::readyRead, this, [this] { received += socket.readAll(); });
        socket.connectToHost(address, port);
    }

    QList<QByteArray> lines() const
    {
        QList<QByteArray> all;
        qsizetype from = 0;
        for (qsizetype end; (end = received.indexOf("\r\n", from)) >= 0; from = end + 2)
            all << received.mid(from, end + 2 - from);
        return all;
    }
    bool hasLine(const QByteArray &line) const { return lines().contains(line); }
    bool closed() const { return socket.state() == QAbstractSocket::UnconnectedState; }

    QTcpSocket socket;
    QByteArray received;
};
