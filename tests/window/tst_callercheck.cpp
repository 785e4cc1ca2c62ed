/*
 * Tests the caller ID check through the real window and the simulated modem. A call is rung in one
 * of the simulator's caller-ID formats or sent as a raw burst, and the dialog's finding label and
 * listed lines are then compared. Dialogs are opened from the Varnel menu or through
 * showCallerCheck, and each test waits until check().isOver() before reading results. Later tests
 * cover setting the modem's country when no caller ID came and the detect button that asks the
 * window for its port chooser.
 */
#include "windowfixture.h"

#include <common/settingsfile.h>
#include <window/callercheckdialog.h>
#include <window/varnelmenu.h>

#include <QClipboard>
#include <QComboBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>

using namespace Qt::StringLiterals;
using Format = ModemSimulator::CallerIdFormat;

// Check caller ID... through the real window and the simulated modem: the finding a call in
// each form gives, and what the dialog offers when no caller ID came.
class tst_WindowCallerCheck : public QObject
{
    Q_OBJECT
private slots:
    void init() { QFile::remove(SettingsFile::path()); }
    void findingOfTheNextCall_data();
    void findingOfTheNextCall();
    void oneRingEndsAfterTheWait();
    void countryOfferTellsTheModem();
    void detectAsksForThePortChooser();
};

// Registers the enum with the meta-type system so it can serve as a QTest data column.
Q_DECLARE_METATYPE(ModemSimulator::CallerIdFormat)

namespace {

// Opens the check from the Varnel menu, as a user does.
CallerCheckDialog *openCheck(Form1 *form)
{
    QMenu *menu = form->varnelMenu().popup(form->mapToGlobal(QPoint(10, 10)));
    auto *item = menu->findChild<QAction *>(u"CallerCheck"_s);
    if (!item)
        return nullptr;
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    menu->close();
    CallerCheckDialog *dialog = nullptr;
    // Polls for up to 5000 for the dialog and keeps the last lookup in dialog, so a null result
    // means it never appeared.
    const bool opened = QTest::qWaitFor(
            [&] { return (dialog = form->findChild<CallerCheckDialog *>()) != nullptr; }, 5000);
    return opened ? dialog : nullptr;
}

QString finding(const CallerCheckDialog *dialog)
{
    // Assumes a label named finding; the test expects it empty until the check is over.
    return dialog->findChild<QLabel *>(u"finding"_s)->text();
}

QStringList shownLines(const CallerCheckDialog *dialog)
{
    // Texts of every row of the lines list, in order. Rows the check read carry U+2714 and a space
    // in front, as the tests compare.
    QStringList texts;
    auto *lines = dialog->findChild<QListWidget *>(u"lines"_s);
    for (int i = 0; i < lines->count(); ++i)
        texts << lines->item(i)->text();
    return texts;
}

} // namespace

void tst_WindowCallerCheck::findingOfTheNextCall_data()
{
    QTest::addColumn<Format>("format");
    QTest::addColumn<QByteArray>("burst"); // sent as it stands when not empty
    QTest::addColumn<QString>("finding");

    // Each row pairs a format with text the finding must contain. The unread row's burst has a
    // CALLER line the simulator's formats do not produce; the burst is sent as it stands instead
    // of a ring.
    QTest::newRow("none") << Format::None << QByteArray()
                          << u"The modem rang but sent no caller ID"_s;
    QTest::newRow("spaced") << Format::Spaced << QByteArray()
                            << u"Caller ID arrived and was understood"_s;
    QTest::newRow("compact") << Format::Compact << QByteArray()
                             << u"Caller ID arrived and was understood"_s;
    QTest::newRow("before ring") << Format::BeforeRing << QByteArray()
                                 << u"Caller ID arrived and was understood"_s;
    QTest::newRow("unread") << Format::Spaced
                            << QByteArray("\r\nRING\r\n\r\nCALLER: 0401234567\r\n\r\nRING\r\n")
                            << u"Caller ID came in a form Varnel does not read"_s;
}

void tst_WindowCallerCheck::findingOfTheNextCall()
{
    QFETCH(Format, format);
    QFETCH(QByteArray, burst);
    QFETCH(QString, finding);
    WindowFixture window;
    QVERIFY(window.start());
    window.modem.setCallerIdFormat(format);
    CallerCheckDialog *dialog = openCheck(window.form.get());
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->isModal());
    // Empty before any call, since the check is of the next call.
    QVERIFY(::finding(dialog).isEmpty());

    if (burst.isEmpty())
        window.modem.ring("0401234567", "JOHN DOE");
    else
        window.modem.send(burst);
    QTRY_VERIFY(dialog->check().isOver());
    QVERIFY2(::finding(dialog).contains(finding), qPrintable(::finding(dialog)));

    const QStringList lines = shownLines(dialog);
    // Two RINGs in every row, from the burst or from ring alike.
    QCOMPARE(lines.count(u"\u2714 RING"_s), 2);
    // Compact writes NMBR without spaces around the equals sign; the other formats write them.
    if (format != Format::None && burst.isEmpty())
        QVERIFY2(lines.contains(u"\u2714 "_s
                                + (format == Format::Compact ? u"NMBR=0401234567"_s
                                                             : u"NMBR = 0401234567"_s)),
                 qPrintable(lines.join(u'|')));
    if (!burst.isEmpty()) {
        // The unread line is quoted in the finding. copy puts the raw lines on the clipboard, one
        // per line with plain newlines and without the blank lines.
        QVERIFY(::finding(dialog).contains(u"CALLER: 0401234567"));
        QTest::mouseClick(dialog->findChild<QPushButton *>(u"copy"_s), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), u"RING\nCALLER: 0401234567\nRING\n"_s);
    }
    // The country offer is for a call without caller ID.
    QCOMPARE(dialog->findChild<QWidget *>(u"countryOffer"_s)->isVisible(), format == Format::None);

    // Closing it ends the check; the next one is of the next call.
    dialog->close();
    // The dialog goes away after close returns, so its absence is polled.
    QTRY_VERIFY(!window.form->findChild<CallerCheckDialog *>());
}

void tst_WindowCallerCheck::oneRingEndsAfterTheWait()
{
    WindowFixture window;
    QVERIFY(window.start());
    // Opened directly instead of through the menu, so the last-ring wait can be shortened before
    // the call comes.
    CallerCheckDialog *dialog = window.form->showCallerCheck();
    dialog->setLastRingWait(50);
    // One RING and a spaced NMBR with no second RING, so only the shortened wait can end the
    // check.
    window.modem.send("\r\nRING\r\n\r\nNMBR = 0401234567\r\n");
    QTRY_VERIFY(dialog->check().isOver());
    QVERIFY(::finding(dialog).contains(u"Caller ID arrived and was understood"));
    // The call was listed as any other.
    QCOMPARE(window.form->inboundCalls().rowCount(), 1);
}

void tst_WindowCallerCheck::countryOfferTellsTheModem()
{
    // The user's country is written before start so the dialog can preselect it.
    QVERIFY(QDir().mkpath(QFileInfo(SettingsFile::path()).path()));
    {
        QSettings settings(SettingsFile::path(), QSettings::IniFormat);
        settings.setValue(u"country"_s, u"IT"_s);
    }
    WindowFixture window;
    // The simulator withholds caller ID until it is told a country.
    window.modem.setCountryNeeded(true);
    QVERIFY(window.start());
    CallerCheckDialog *dialog = openCheck(window.form.get());
    QVERIFY(dialog);
    window.modem.ring("0401234567");
    QTRY_VERIFY(dialog->check().isOver());
    QVERIFY(::finding(dialog).contains(u"The modem rang but sent no caller ID"));

    auto *country = dialog->findChild<QComboBox *>(u"modemCountry"_s);
    QCOMPARE(country->currentData().toString(), u"IT"_s); // the user's country
    // Cleared so the compared commands are only those the button sends.
    window.modem.clearReceived();
    QTest::mouseClick(dialog->findChild<QPushButton *>(u"setModemCountry"_s), Qt::LeftButton);
    QTRY_VERIFY(window.modem.commands().contains("AT#CID=1"));
    // The country command, then caller ID switched on again, in that order.
    QCOMPARE(window.modem.commands(), (QList<QByteArray> {"AT+GCI=59", "AT#CID=1"}));
    // After the button, the file holds the modem's country and still the user's country.
    QCOMPARE(QSettings(SettingsFile::path(), QSettings::IniFormat).value(u"modemCountry"_s),
             QVariant(u"IT"_s));
    QCOMPARE(QSettings(SettingsFile::path(), QSettings::IniFormat).value(u"country"_s),
             QVariant(u"IT"_s));
    QVERIFY(!window.modem.withholdsCallerId());

    // A new check: the modem now sends caller ID.
    dialog->close();
    QTRY_VERIFY(!window.form->findChild<CallerCheckDialog *>());
    // A new dialog is needed, since each check covers only the next call.
    dialog = openCheck(window.form.get());
    QVERIFY(dialog);
    window.modem.ring("0401234567");
    QTRY_VERIFY(dialog->check().isOver());
    QVERIFY(::finding(dialog).contains(u"Caller ID arrived and was understood"));
    QVERIFY(window.messages.isEmpty());
}

void tst_WindowCallerCheck::detectAsksForThePortChooser()
{
    WindowFixture window;
    QVERIFY(window.start());
    window.modem.setCallerIdFormat(Format::None);
    CallerCheckDialog *dialog = window.form->showCallerCheck();
    window.modem.ring("0401234567");
    QTRY_VERIFY(dialog->check().isOver());
    // Detect is offered here because the call brought no caller ID.
    auto *detect = dialog->findChild<QPushButton *>(u"detect"_s);
    // Nobody to choose a port: not offered, as the menu's "Choose port...".
    QVERIFY(detect->isVisible());
    QVERIFY(!detect->isEnabled());
    dialog->close();
    QTRY_VERIFY(!window.form->findChild<CallerCheckDialog *>());

    // Once the signal has a receiver, the next dialog enables detect.
    QSignalSpy asked(window.form.get(), &Form1::choosePortRequested);
    QVERIFY(asked.isValid());
    dialog = window.form->showCallerCheck();
    window.modem.ring("0401234567");
    QTRY_VERIFY(dialog->check().isOver());
    detect = dialog->findChild<QPushButton *>(u"detect"_s);
    QVERIFY(detect->isEnabled());
    QTest::mouseClick(detect, Qt::LeftButton);
    QCOMPARE(asked.size(), 0); // queued: not from inside the dialog's handler
    QTRY_COMPARE(asked.size(), 1);
}

QTEST_MAIN(tst_WindowCallerCheck)
#include "tst_callercheck.moc"
