/*
 * Checks CallerSpeaker: the words it produces for a call, that it says nothing until enabled, the
 * speak setting in a settings file, and behaviour on a desktop with no speech engine. Most tests
 * pass a lambda that collects the text, so no engine is needed, while the last uses the default
 * speaker and watches standard error. call() builds an InboundCall at a fixed time from a number,
 * an optional phone book name and an optional network name.
 */
#include "../standarderror.h"

#include <notify/callerspeaker.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTextToSpeech>

#include <cstdio>
#include <unistd.h>

// What is said for a caller, the setting that turns it on, and a desktop without a speech
// engine, where speaking must cost nothing but one line on standard error.
class tst_CallerSpeaker : public QObject
{
    Q_OBJECT
private slots:
    void wordsForTheCaller_data();
    void wordsForTheCaller();
    void offUntilTurnedOn();
    void setting_data();
    void setting();
    void noEngineIsSaidOnceAndNothingFails();
};

namespace {

InboundCall call(const QString &number, const QString &name = {}, const QString &network = {})
{
    InboundCall inbound {QDateTime(QDate(2024, 5, 1), QTime(17, 4, 48)), number, name, {}};
    inbound.networkName = network;
    return inbound;
}

} // namespace

void tst_CallerSpeaker::wordsForTheCaller_data()
{
    QTest::addColumn<InboundCall>("call");
    QTest::addColumn<QString>("words");

    // A phone book name is chosen over the network's name.
    QTest::newRow("phone book name") << call(u"0401234567"_qs, u"Alice"_qs, u"A SMITH"_qs)
                                     << u"Alice"_qs;
    QTest::newRow("network's name") << call(u"4075552120"_qs, {}, u"JOHN DOE"_qs)
                                    << u"JOHN DOE"_qs;
    // A number read as a quantity ("four billion...") is no number a user recognises.
    QTest::newRow("number") << call(u"4075552120"_qs) << u"4 0 7 5 5 5 2 1 2 0"_qs;
    // The plus sign is kept and spaced like a digit.
    QTest::newRow("international") << call(u"+390405550199"_qs)
                                   << u"+ 3 9 0 4 0 5 5 5 0 1 9 9"_qs;
    // "P" stands for a private caller; "O" and an empty number both give "Number unavailable".
    QTest::newRow("private") << call(u"P"_qs) << u"Private caller"_qs;
    QTest::newRow("unavailable") << call(u"O"_qs) << u"Number unavailable"_qs;
    QTest::newRow("nothing") << call(QString()) << u"Number unavailable"_qs;
}

void tst_CallerSpeaker::wordsForTheCaller()
{
    QFETCH(InboundCall, call);
    QFETCH(QString, words);
    QStringList said;
    // The lambda stands in for speech and records each text it is handed.
    CallerSpeaker speaker([&said](const QString &text) { said << text; });
    speaker.setEnabled(true);
    speaker.speak(call);
    // Exactly one utterance per call, with exactly these words.
    QCOMPARE(said, QStringList {words});
}

void tst_CallerSpeaker::offUntilTurnedOn()
{
    QStringList said;
    CallerSpeaker speaker([&said](const QString &text) { said << text; });
    // A new speaker is off, so nothing is said.
    speaker.speak(call(u"0401234567"_qs));
    QVERIFY(said.isEmpty());
    speaker.setEnabled(true);
    speaker.speak(call(u"12"_qs));
    speaker.setEnabled(false);
    speaker.speak(call(u"34"_qs));
    // Only the call made while enabled is spoken; "12" becomes "1 2".
    QCOMPARE(said, QStringList {u"1 2"_qs});
}

void tst_CallerSpeaker::setting_data()
{
    QTest::addColumn<QByteArray>("file"); // null: no settings file
    QTest::addColumn<bool>("speak");
    QTest::newRow("no file") << QByteArray() << false;
    // Only speak=true under [CallerId] turns speaking on; a missing file or key, false, or an
    // unparsable value all give false.
    QTest::newRow("no key") << QByteArray("[General]\ncountry=IT\n") << false;
    QTest::newRow("true") << QByteArray("[CallerId]\nspeak=true\n") << true;
    QTest::newRow("false") << QByteArray("[CallerId]\nspeak=false\n") << false;
    QTest::newRow("nonsense") << QByteArray("[CallerId]\nspeak=loud\n") << false;
}

void tst_CallerSpeaker::setting()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, speak);
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"varnel.conf"_qs);
    if (!file.isNull()) {
        QFile settings(path);
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(file);
    }
    QCOMPARE(CallerSpeaker::loadSetting(path), speak);

    // Saved and read back either way, the file's other settings kept.
    QString error;
    // The opposite value is saved so the change can be seen; on failure, error holds the reason.
    QVERIFY2(CallerSpeaker::saveSetting(path, !speak, &error), qPrintable(error));
    QCOMPARE(CallerSpeaker::loadSetting(path), !speak);
    // Only the "no key" row has another setting, which the save must leave in the file.
    if (file.contains("country")) {
        QFile settings(path);
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QVERIFY(settings.readAll().contains("country=IT"));
    }
}

void tst_CallerSpeaker::noEngineIsSaidOnceAndNothingFails()
{
    // A machine with an engine cannot show this case, so the test skips.
    if (!QTextToSpeech::availableEngines().isEmpty())
        QSKIP("a speech engine is installed here; this is about a desktop without one");
    QVERIFY(!CallerSpeaker::unavailableReason().isEmpty());
    StandardError standardError;
    {
        CallerSpeaker speaker;
        speaker.setEnabled(true);
        speaker.speak(call(u"0401234567"_qs));
        speaker.speak(call(u"P"_qs));
        // Lets queued events run before the speaker is destroyed, so anything they write is caught
        // too.
        QCoreApplication::processEvents();
    }
    const QByteArray text = standardError.text();
    // Two calls were spoken, yet the "varnel: " prefix appears only once, so the missing engine is
    // reported only once.
    QCOMPARE(text.count("varnel: "), 1);
    QVERIFY2(text.contains("No speech engine is installed"), text.constData());
}

QTEST_GUILESS_MAIN(tst_CallerSpeaker)
#include "tst_callerspeaker.moc"
