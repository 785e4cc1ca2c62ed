#include <modem/serialport.h>
#include <sim/modemsimulator.h>
#include <startup/commandsetprobe.h>
#include <startup/openfailure.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The pieces of the start that decide something on their own: how the probe reads the
// modem's list of classes, and what a port that cannot be opened is reported as.
class tst_StartupParts : public QObject
{
    Q_OBJECT
private slots:
    void voiceClass_data();
    void voiceClass();
    void openFailure_data();
    void openFailure();
};

void tst_StartupParts::voiceClass_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<bool>("voice");
    QTest::newRow("V.253 modem") << QByteArrayList {"0,1,1.0,8"} << true;
    QTest::newRow("data and fax only") << QByteArrayList {"0,1,2"} << false;
    QTest::newRow("fax class 1.0 is not 8") << QByteArrayList {"0,1.0,2.0"} << false;
    QTest::newRow("80 is not 8") << QByteArrayList {"0,1,80"} << false;
    QTest::newRow("in parentheses") << QByteArrayList {"(0,1,2,8)"} << true;
    QTest::newRow("within a range") << QByteArrayList {"0-10"} << true;
    QTest::newRow("range below") << QByteArrayList {"0-2"} << false;
    QTest::newRow("spaces") << QByteArrayList {"0, 1, 8"} << true;
    QTest::newRow("over two lines") << QByteArrayList {"0,1", "8"} << true;
    QTest::newRow("nothing") << QByteArrayList {} << false;
}

void tst_StartupParts::voiceClass()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(bool, voice);
    QCOMPARE(CommandSetProbe::listsVoiceClass(lines), voice);
}

void tst_StartupParts::openFailure_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said");
    QTest::newRow("no such device")
            << QStringLiteral("missing") << QStringLiteral("There is no device");
    QTest::newRow("a plain file") << QStringLiteral("file")
                                  << QStringLiteral("is not a serial port");
    // The lock file of the port names this very process, which holds the port open.
    QTest::newRow("port in use") << QStringLiteral("locked")
                                 << QStringLiteral("is in use by another program: %1 (process %2)")
                                            .arg(QCoreApplication::applicationName().left(15))
                                            .arg(QCoreApplication::applicationPid());
}

void tst_StartupParts::openFailure()
{
    QFETCH(QString, kind);
    QFETCH(QString, said);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ModemSimulator modem;
    SerialPort holder;
    QString portName = dir.filePath(QStringLiteral("no-such-modem"));
    if (kind == u"file") {
        portName = dir.filePath(QStringLiteral("plain"));
        QFile file(portName);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (kind == u"locked") {
        QVERIFY(modem.start());
        portName = modem.portName();
        QVERIFY(holder.open(portName));
    }

    SerialPort port;
    QVERIFY(!port.open(portName));
    const QString text = OpenFailure::explain(portName, port.error(), port.errorString());
    QVERIFY2(text.contains(said), qPrintable(text));
    QVERIFY2(text.contains(portName), qPrintable(text));
}

QTEST_GUILESS_MAIN(tst_StartupParts)
#include "tst_startupparts.moc"
