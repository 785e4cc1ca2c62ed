/*
 * Tests that AnsweringSettings round-trips through its settings file and rejects bad values. A
 * file that does not exist loads as default-constructed settings with no problem. Settings that
 * were saved read back equal. A single bad key in the [AnsweringMachine] group makes load return
 * all defaults and report a problem naming that key.
 */
#include "../testfiles.h"

#include <voice/answeringsettings.h>

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class tst_AnsweringSettings : public QObject
{
    Q_OBJECT
private slots:
    void savedSettingsReadBack();
    void nonsenseKeepsDefaults_data();
    void nonsenseKeepsDefaults();
};

void tst_AnsweringSettings::savedSettingsReadBack()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"varnel.conf"_s);
    QString problem;
    // The fresh temporary directory has no file yet, so this is the missing-file case.
    QCOMPARE(AnsweringSettings::load(path, &problem), AnsweringSettings());
    QVERIFY(problem.isEmpty());

    AnsweringSettings settings;
    settings.enabled = true;
    settings.rings = 2;
    // The comma and space in the path check that such a value survives save and load unchanged.
    settings.greeting = dir.filePath(u"hello, world.flac"_s);
    settings.maxSeconds = 45;
    settings.speed = 230400;
    QString error;
    QVERIFY(settings.save(path, &error));
    QCOMPARE(AnsweringSettings::load(path, &problem), settings);
    QVERIFY(problem.isEmpty());
}

void tst_AnsweringSettings::nonsenseKeepsDefaults_data()
{
    // Each row is one line of the group, and the key that the reported problem must name.
    QTest::addColumn<QByteArray>("group");
    QTest::addColumn<QString>("named");

    QTest::newRow("enabled") << "enabled=yes"_ba << u"enabled"_s;
    QTest::newRow("no rings") << "rings=0"_ba << u"rings"_s;
    QTest::newRow("rings not a number") << "rings=four"_ba << u"rings"_s;
    QTest::newRow("too short") << "maxSeconds=1"_ba << u"maxSeconds"_s;
    QTest::newRow("too long") << "maxSeconds=86400"_ba << u"maxSeconds"_s;
    // 9600 baud carries a tenth of the voice data.
    QTest::newRow("slow port") << "speed=9600"_ba << u"speed"_s;
}

void tst_AnsweringSettings::nonsenseKeepsDefaults()
{
    QFETCH(QByteArray, group);
    QFETCH(QString, named);

    QTemporaryDir dir;
    const QString path = dir.filePath(u"varnel.conf"_s);
    // The valid [General] group shows that only the one bad key causes the result to be all
    // defaults.
    QVERIFY(writeFile(path, "[General]\nport=/dev/ttyACM0\n[AnsweringMachine]\n" + group + '\n'));
    QString problem;
    QCOMPARE(AnsweringSettings::load(path, &problem), AnsweringSettings());
    QVERIFY2(problem.contains(named), qPrintable(problem));
}

QTEST_GUILESS_MAIN(tst_AnsweringSettings)
#include "tst_answeringsettings.moc"
