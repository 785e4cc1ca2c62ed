// Sharing calls from the real window on the simulated modem, through real connections on the
// loopback: a call reaches every client, a stalled client holds nothing up, a port in use is
// told once and the rest runs, and the dialog's changes take effect at once.

#include "../settingstext.h"
#include "../share/ncidclient.h"
#include "../standarderror.h"
#include "windowfixture.h"

#include <share/ncidline.h>
#include <share/ncidserver.h>
#include <window/sharedialog.h>

#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTcpServer>

using namespace Qt::StringLiterals;

class tst_Form1Share : public QObject
{
    Q_OBJECT
private slots:
    void callReachesTwoClients();
    void networkNameAfterTheNumberIsShared_data();
    void networkNameAfterTheNumberIsShared();
    void stalledClientHoldsNothingUp();
    void portInUseIsToldOnce();
    void dialogRestartsTheServer();

private:
    // A port free a moment ago.
    static quint16 freePort()
    {
        QTcpServer probe;
        return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
    }
    static bool share(const char *mode, quint16 port)
    {
        return writeSettings("[Network]\nshare=" + QByteArray(mode) + "\nport="
                             + QByteArray::number(port) + "\n");
    }
};

void tst_Form1Share::callReachesTwoClients()
{
    const quint16 port = freePort();
    QVERIFY(share("local", port));
    WindowFixture window;
    QVERIFY(window.start("\"Bob\",\"0401234\"\r\n"));
    QTRY_VERIFY(window.form->shareServer().isListening());
    QCOMPARE(window.form->shareServer().serverPort(), port);
    NcidClient first(port);
    NcidClient second(port);
    QTRY_VERIFY(first.received.endsWith(NcidLine::endOfLog()));
    QTRY_VERIFY(second.received.endsWith(NcidLine::endOfLog()));

    window.modem.ring("0401234", "BOB NET");
    window.modem.ring("555777", "EVE*NMBR*1");
    QTRY_COMPARE(window.form->inboundCalls().rowCount(), 2);
    const InboundCall bob = window.form->inboundCalls().call(1);
    const QByteArray expected = "CID: *DATE*" + bob.when.toString(u"MMddyyyy*'TIME'*HHmm"_s).toUtf8()
            + "*LINE*-*NMBR*0401234*MESG*NONE*NAME*Bob*\r\n";
    for (NcidClient *client : {&first, &second}) {
        QTRY_COMPARE(client->lines().size(), 4);
        QCOMPARE(client->lines().at(2), expected);
        // The second caller's network name holds a star: it cannot add a field.
        const auto eve = NcidLine::parse(client->lines().at(3));
        QVERIFY(eve);
        QCOMPARE(eve->fields.size(), 6);
        QCOMPARE(eve->value(u"NMBR"_s), u"555777"_s);
    }

    // A client that connects later reads them as the history, once their outcome is written.
    window.form->close();
    NcidClient later(port);
    QTRY_VERIFY(later.closed());
    QCOMPARE(later.received, QByteArray());
}

void tst_Form1Share::networkNameAfterTheNumberIsShared_data()
{
    QTest::addColumn<QByteArray>("blockEnd");
    QTest::newRow("ended by the next RING") << QByteArray("\r\nRING\r\n");
    QTest::newRow("ended by a quiet second") << QByteArray();
}

// Most modems report the network's name on the line after the number: the call is shared
// once its block has ended, with the name, not as soon as the number is in.
void tst_Form1Share::networkNameAfterTheNumberIsShared()
{
    QFETCH(QByteArray, blockEnd);
    const quint16 port = freePort();
    QVERIFY(share("local", port));
    WindowFixture window;
    QVERIFY(window.start());
    QTRY_VERIFY(window.form->shareServer().isListening());
    NcidClient client(port);
    QTRY_VERIFY(client.received.endsWith(NcidLine::endOfLog()));

    window.modem.send("\r\nRING\r\n\r\nDATE = 1214\r\nTIME = 0930\r\nNMBR = 0409998877\r\n");
    window.modem.send("NAME = ANNA NET\r\n" + blockEnd);
    QTRY_COMPARE(client.lines().size(), 3);
    const auto anna = NcidLine::parse(client.lines().at(2));
    QVERIFY(anna);
    QCOMPARE(anna->value(u"NMBR"_s), u"0409998877"_s);
    QCOMPARE(anna->value(u"NAME"_s), u"ANNA NET"_s);
}

void tst_Form1Share::stalledClientHoldsNothingUp()
{
    const quint16 port = freePort();
    QVERIFY(share("local", port));
    WindowFixture window;
    QVERIFY(window.start());
    QTRY_VERIFY(window.form->shareServer().isListening());
    NcidServer &server = window.form->shareServer();
    QSignalSpy dropped(&server, &NcidServer::clientDropped);
    QVERIFY(dropped.isValid());
    NcidClient reader(port);
    QTcpSocket stalled;
    stalled.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    stalled.setReadBufferSize(1);
    stalled.connectToHost(QHostAddress::LocalHost, port);
    QTRY_COMPARE(server.clientCount(), 2);
    QTRY_VERIFY(reader.received.endsWith(NcidLine::endOfLog()));

    // A call after each long message, while the stalled client's queue fills: each call is
    // listed, and the reader gets it.
    int calls = 0;
    while (dropped.isEmpty() && calls < 1000) {
        server.sendMessage(QString(1000, u'x'));
        ++calls;
        window.modem.ring(QByteArray::number(1000 + calls));
        QTRY_COMPARE(window.form->inboundCalls().rowCount(), calls);
        QTRY_COMPARE(reader.lines().size(), 2 * calls + 2);
    }
    QCOMPARE(dropped.size(), 1);
    QCOMPARE(server.clientCount(), 1);
}

void tst_Form1Share::portInUseIsToldOnce()
{
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost));
    QVERIFY(share("local", taken.serverPort()));
    WindowFixture window;
    StandardError standardError;
    QVERIFY(window.start());
    QTRY_COMPARE(window.messages.size(), 1);
    QCOMPARE(window.messages.first().kind, Messages::Kind::Warning);
    QVERIFY2(window.messages.first().text.contains(QString::number(taken.serverPort())),
             qPrintable(window.messages.first().text));
    QVERIFY(!window.form->shareServer().isListening());
    // The rest runs.
    window.modem.ring("0401234");
    QTRY_COMPARE(window.form->inboundCalls().rowCount(), 1);
    // Saved again with the port still taken: told already.
    ShareDialog *dialog = window.form->showShare();
    QTest::mouseClick(dialog->findChild<QPushButton *>(u"ShareSave"_s), Qt::LeftButton);
    QTest::qWait(50);
    QCOMPARE(window.messages.size(), 1);
    const QByteArray written = standardError.text();
    QCOMPARE(written.count("varnel: "), 1);
    QVERIFY(written.contains(QByteArray::number(taken.serverPort())));
}

void tst_Form1Share::dialogRestartsTheServer()
{
    QVERIFY(writeSettings(""));
    WindowFixture window;
    QVERIFY(window.start());
    QTest::qWait(20);
    QVERIFY(!window.form->shareServer().isListening());
    ShareDialog *dialog = window.form->showShare();
    const quint16 port = freePort();
    auto *mode = dialog->findChild<QComboBox *>(u"ShareMode"_s);
    mode->setCurrentIndex(mode->findData(int(ShareSettings::Mode::Local)));
    dialog->findChild<QSpinBox *>(u"SharePort"_s)->setValue(port);
    QTest::mouseClick(dialog->findChild<QPushButton *>(u"ShareSave"_s), Qt::LeftButton);
    QTRY_VERIFY(window.form->shareServer().isListening());
    QCOMPARE(window.form->shareServer().serverPort(), port);
    QString problem;
    QCOMPARE(ShareSettings::load(SettingsFile::path(), &problem).mode, ShareSettings::Mode::Local);
    NcidClient client(port);
    QTRY_VERIFY(client.received.endsWith(NcidLine::endOfLog()));

    // Off again: the client is closed and the port given back.
    dialog = window.form->showShare();
    mode->setCurrentIndex(mode->findData(int(ShareSettings::Mode::Off)));
    QTest::mouseClick(dialog->findChild<QPushButton *>(u"ShareSave"_s), Qt::LeftButton);
    QTRY_VERIFY(client.closed());
    QVERIFY(!window.form->shareServer().isListening());
}

QTEST_MAIN(tst_Form1Share)
#include "tst_form1share.moc"
