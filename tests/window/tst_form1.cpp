/*
 * Tests the phone window against its layout, its caption fonts, its icon, its keypad and tone
 * field, and its start-up and shut-down on a simulated modem. Before each test, init moves the
 * process into a fresh temporary directory, so each test starts without a phone book file; cleanup
 * moves back. The helpers setCaption and captionInk find where a caption is drawn by grabbing the
 * control twice, once without its caption and once with it, and comparing the two images pixel by
 * pixel.
 */
#include <window/appicon.h>
#include <window/form1.h>
#include <window/messages.h>

#include <sim/modemsimulator.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTimer>

namespace {

// Only buttons and labels get the caption; any other widget is left as it is, so captionInk would
// find no differing pixel on it and return an empty rectangle.
void setCaption(QWidget *widget, const QString &caption)
{
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        button->setText(caption);
    else if (auto *label = qobject_cast<QLabel *>(widget))
        label->setText(caption);
}

// Where the control draws its caption when it is the given width: the pixels that differ from
// the control drawn without one.
QRect captionInk(QWidget *widget, const QString &caption, int width)
{
    // The size is saved so that the control is put back as it was once both images are grabbed.
    const QSize size = widget->size();
    widget->resize(width, size.height());
    // Both grabs are made at the same width, so the two images are the same size and their pixels
    // line up for the comparison below.
    setCaption(widget, QString());
    const QImage bare = widget->grab().toImage();
    setCaption(widget, caption);
    const QImage drawn = widget->grab().toImage();
    widget->resize(size);

    QRect ink;
    // The result is the bounding box of every pixel that differs, built by joining 1×1 rectangles;
    // if none differs it stays a null, empty rectangle.
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            if (drawn.pixel(x, y) != bare.pixel(x, y))
                ink |= QRect(x, y, 1, 1);
        }
    }
    // In device-independent pixels, as the control's width is.
    const qreal ratio = drawn.devicePixelRatio();
    // For example, at ratio 2, ink at (10,4) of size 31×12 image pixels becomes (5,2) 15.5×6, and
    // toAlignedRect rounds it outward to 16×6.
    return QRectF(QPointF(ink.topLeft()) / ratio, QSizeF(ink.size()) / ratio).toAlignedRect();
}

} // namespace

// The real window, offscreen, on the simulated modem.
class tst_Form1 : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void controlsWhereDrawn_data();
    void controlsWhereDrawn();
    void windowIsFixedSize();
    void captionsShowWholeInOneSize();
    void captionsTakeTheLargestSizeThatFits_data();
    void captionsTakeTheLargestSizeThatFits();
    void iconDrawsTheSizeAsked_data();
    void iconDrawsTheSizeAsked();
    void keypadAndClear();
    void toneFieldEditedInTheMiddle_data();
    void toneFieldEditedInTheMiddle();
    void startUpReachesTheModemWithoutABook();
    void unopenablePortIsReported();
    void closingDuringAWaitUnwindsIt();

private:
    // Looks a child up by object name and type; findChild gives nullptr when no child matches
    // both.
    template<typename T>
    T *control(Form1 &form, const char *name)
    {
        return form.findChild<T *>(QLatin1StringView(name));
    }

    // Owned here so that cleanup decides when the directory is deleted.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_oldCurrent;
};

void tst_Form1::init()
{
    // The phone book file lies in the working directory.
    m_dir = std::make_unique<QTemporaryDir>();
    // A failed QVERIFY returns from init, and the test function then does not run.
    QVERIFY(m_dir->isValid());
    m_oldCurrent = QDir::currentPath();
    // The current directory is process-wide, so every later Form1 in this test reads and writes
    // its phone book in the temporary directory.
    QVERIFY(QDir::setCurrent(m_dir->path()));
}

void tst_Form1::cleanup()
{
    // Moving back comes before the reset, so the process is never left inside the directory being
    // deleted.
    QDir::setCurrent(m_oldCurrent);
    m_dir.reset();
}

void tst_Form1::controlsWhereDrawn_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    // Positions are in twips, 15 to a pixel; controlsWhereDrawn divides each field by 15.
    QTest::addColumn<QRect>("twips");

    // The name serves both as the row's tag and as the object name looked up.
    auto row = [](const char *name, const char *caption, int left, int top, int width, int height) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(caption)
                            << QRect(left, top, width, height);
    };
    row("Rispuonne", "Answer", 120, 120, 2055, 375);
    row("Appicc", "Hangup", 120, 600, 2055, 375);
    // The digit names count from 0 and the captions from 1, so Digit0 shows "1" and Digit9 shows
    // "0"; only some digits are listed.
    row("Digit0", "1", 480, 1080, 375, 375);
    row("Digit1", "2", 960, 1080, 375, 375);
    row("Digit2", "3", 1440, 1080, 375, 375);
    row("Digit3", "4", 480, 1560, 375, 375);
    row("Digit5", "6", 1440, 1560, 375, 375);
    row("Digit7", "8", 960, 2040, 375, 375);
    row("Digit9", "0", 480, 2520, 375, 375);
    row("Clear", "Clear", 960, 2520, 855, 375);
    row("NumLabel", "Number to call:", 120, 3000, 1935, 255);
    row("ToDial", "", 120, 3240, 2055, 285);
    row("Label1", "Name in phonebook:", 120, 3600, 1935, 255);
    row("ToName", "", 120, 3840, 2055, 285);
    row("Call", "Call", 120, 4200, 975, 375);
    row("Save", "Save", 1200, 4200, 855, 375);
    row("Book", "", 120, 4680, 2055, 1035);
    row("DelName", "Delete", 120, 5760, 1935, 375);
    row("InDTFM", "Incoming DTFM:", 120, 6240, 1935, 255);
    row("Special", "", 120, 6480, 2055, 285);
    row("MsgCopy", "Copy", 120, 6840, 1095, 255);
    row("Alpha", "Alpha", 1320, 6840, 735, 255);
    row("InCallLbl", "List of inbound calls:", 120, 7200, 1935, 255);
    row("InCalls", "", 120, 7560, 2055, 840);
}

void tst_Form1::controlsWhereDrawn()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QRect, twips);

    Form1 form;
    auto *widget = form.findChild<QWidget *>(name);
    QVERIFY(widget);
    // For example, "Rispuonne" at (120,120,2055,375) twips must lie at (8,8,137,25) pixels; every
    // value in the table divides by 15 exactly.
    QCOMPARE(widget->geometry(),
             QRect(twips.x() / 15, twips.y() / 15, twips.width() / 15, twips.height() / 15));
    // The whole control lies inside the window.
    QVERIFY(form.rect().contains(widget->geometry()));

    QString text;
    // Controls that are neither buttons nor labels give an empty text, which is why their rows
    // have an empty caption.
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        text = button->text();
    else if (auto *label = qobject_cast<QLabel *>(widget))
        text = label->text();
    QCOMPARE(text, caption);
    // Controls without a caption have no drawn text to measure.
    if (caption.isEmpty())
        return;
    // Every caption in one size, and drawn whole.
    QCOMPARE(widget->font().pointSizeF(), form.font().pointSizeF());
    const QRect ink = captionInk(widget, caption, widget->width());
    // 400 pixels more gives the caption room at both sides, so its ink there is its full width.
    const QRect unbounded = captionInk(widget, caption, widget->width() + 400);
    // A caption cut at either side draws less of itself than where nothing is in its way.
    QVERIFY(!unbounded.isEmpty());
    QVERIFY2(ink.width() == unbounded.width(),
             qPrintable(QStringLiteral("%1 draws %2 of its %3 pixels in %4, at %5 pt")
                                .arg(caption)
                                .arg(ink.width())
                                .arg(unbounded.width())
                                .arg(widget->width())
                                .arg(widget->font().pointSizeF())));
}

// The expected size is in pixels: 153×568. Equal minimum and maximum sizes mean the window cannot
// be resized.
void tst_Form1::windowIsFixedSize()
{
    Form1 form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Varnel"));
    QCOMPARE(form.size(), QSize(153, 568));
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(!(form.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!form.windowIcon().isNull());
    // Extended selection lets Ctrl-click pick several entries, as the phone book's delete relies
    // on.
    QCOMPARE(control<QListView>(form, "Book")->selectionMode(),
             QAbstractItemView::ExtendedSelection);
    QVERIFY(!control<QCheckBox>(form, "Alpha")->isChecked());
}

void tst_Form1::captionsShowWholeInOneSize()
{
    Form1 form;
    int captions = 0;
    for (const QWidget *control : form.findChildren<QWidget *>()) {
        QString text;
        // Only buttons and labels carry a caption; all other children are skipped.
        if (const auto *button = qobject_cast<const QAbstractButton *>(control))
            text = button->text();
        else if (const auto *label = qobject_cast<const QLabel *>(control))
            text = label->text();
        else
            continue;
        // The answering machine's strip, hidden until a message records, has its own size.
        if (!control->isVisibleTo(&form))
            continue;
        // The count keeps the test from passing with nothing checked; at least 20 visible captions
        // must be measured.
        ++captions;
        QCOMPARE(control->font(), form.font());
        // TextShowMnemonic measures the caption as drawn, so a mnemonic '&' is not counted as a
        // character.
        const int width = control->fontMetrics().size(Qt::TextShowMnemonic, text).width();
        // Strictly less, so the text does not touch the control's edge.
        QVERIFY2(width < control->width(), qPrintable(text));
    }
    QVERIFY(captions >= 20);
}

void tst_Form1::captionsTakeTheLargestSizeThatFits_data()
{
    QTest::addColumn<qreal>("desktopSize");
    // Each desktop size is large enough that the window must choose a smaller size for its
    // captions.
    QTest::newRow("a little large") << 10.5;
    QTest::newRow("large") << 14.0;
    QTest::newRow("very large") << 40.0;
}

// The size the window gives its captions on a desktop of the given font size.
static qreal captionSizeOn(qreal desktopSize)
{
    // The application font is changed for the whole process; the caller restores it.
    QFont desktop = QApplication::font();
    desktop.setPointSizeF(desktopSize);
    QApplication::setFont(desktop);
    // The window chooses its caption size when it is built, so a new one is made for each desktop
    // size.
    const Form1 form;
    return form.font().pointSizeF();
}

void tst_Form1::captionsTakeTheLargestSizeThatFits()
{
    QFETCH(qreal, desktopSize);
    const QFont original = QApplication::font();
    // The guard restores the desktop font even when a check below returns early, so later tests
    // see the original font.
    const auto restore = qScopeGuard([&original] { QApplication::setFont(original); });
    const qreal chosen = captionSizeOn(desktopSize);
    QVERIFY2(chosen < desktopSize, qPrintable(QString::number(chosen)));
    // On a desktop of the size chosen the window keeps it; on one half a point larger,
    // some caption would not show whole.
    QCOMPARE(captionSizeOn(chosen), chosen);
    QVERIFY2(captionSizeOn(chosen + 0.5) < chosen + 0.5, qPrintable(QString::number(chosen)));
}

void tst_Form1::iconDrawsTheSizeAsked_data()
{
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("given");
    QTest::newRow("drawn size") << 32 << 32;
    QTest::newRow("between drawn sizes") << 20 << 20;
    QTest::newRow("smaller than any") << 8 << 8;
    // QIcon::pixmap never enlarges past the largest size available, so asking for 512 yields 128,
    // while smaller requests are drawn at the size asked.
    QTest::newRow("larger than any") << 512 << 128;
}

void tst_Form1::iconDrawsTheSizeAsked()
{
    QFETCH(int, asked);
    QFETCH(int, given);
    const QIcon icon = appIcon();
    QVERIFY(!icon.availableSizes().isEmpty());
    const QImage image = icon.pixmap(asked).toImage();
    QCOMPARE(image.size(), QSize(given, given));
    // Drawn, not blank: the middle is covered, the rounded corner (nearly) clear.
    QCOMPARE(qAlpha(image.pixel(given / 2, given / 2)), 255);
    // Alpha under 128 allows the antialiased edge of the rounded corner to cover part of the
    // pixel.
    QVERIFY(qAlpha(image.pixel(0, 0)) < 128);
    // A disabled control's icon is drawn greyed, as for any icon.
    QVERIFY(icon.pixmap(asked, QIcon::Disabled).toImage() != image);
}

void tst_Form1::keypadAndClear()
{
    Form1 form;
    auto *toDial = control<QLineEdit>(form, "ToDial");
    // The captions of Digit0, Digit9 and Digit4 are "1", "0" and "5", so the clicks type "105".
    for (const char *digit : {"Digit0", "Digit9", "Digit4"})
        QTest::mouseClick(control<QPushButton>(form, digit), Qt::LeftButton);
    QCOMPARE(toDial->text(), QStringLiteral("105"));

    form.setToName(QStringLiteral("Ko"));
    form.setSpecial(QStringLiteral("040"));
    form.setAlpha(true);
    form.addInboundCall({QDateTime::currentDateTime(),
                         QStringLiteral("040"),
                         {},
                         QStringLiteral("(10:00:00) 040")});
    // Clear empties only the number and name fields; the tone field, the Alpha box and the list of
    // inbound calls keep what they held.
    QTest::mouseClick(control<QPushButton>(form, "Clear"), Qt::LeftButton);
    QCOMPARE(form.toDial(), QString());
    QCOMPARE(form.toName(), QString());
    QCOMPARE(form.special(), QStringLiteral("040"));
    QVERIFY(form.alpha());
    QCOMPARE(control<QAbstractItemView>(form, "InCalls")->model()->rowCount(), 1);
}

void tst_Form1::toneFieldEditedInTheMiddle_data()
{
    // Positions count one for each character, the line break included.
    QTest::addColumn<int>("from"); // the user's selection, in the field's positions
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("typed"); // empty: Backspace
    QTest::addColumn<QString>("expected");

    // The keys gave "1", a no-break space, a CR and "2": the field shows the CR as a line
    // break, one position each.
    QTest::newRow("typed between the keys")
            << 1 << 1 << QStringLiteral("9") << QStringLiteral("19\u00a0\r2");
    QTest::newRow("typed after the line break")
            << 3 << 3 << QStringLiteral("5") << QStringLiteral("1\u00a0\r52");
    QTest::newRow("no-break space removed") << 1 << 2 << QString() << QStringLiteral("1\r2");
    QTest::newRow("line break replaced")
            << 2 << 3 << QStringLiteral("-") << QStringLiteral("1\u00a0-2");
}

// What the user changes inside the text leaves the characters around it as the keys gave them.
void tst_Form1::toneFieldEditedInTheMiddle()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, typed);

    Form1 form;
    form.setSpecial(QStringLiteral("1\u00a0\r2"));
    auto *special = control<QPlainTextEdit>(form, "Special");
    // The field stores the CR as a paragraph separator (U+2029); form.special() must turn it back
    // into a CR. QTRY allows the field to be filled later rather than at once.
    QTRY_COMPARE(special->document()->toRawText(), QStringLiteral("1\u00a0\u20292"));
    QTextCursor cursor = special->textCursor();
    cursor.setPosition(from);
    // The anchor stays at from, so positions from to to are selected; when they are equal, only
    // the cursor moves.
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    special->setTextCursor(cursor);
    if (typed.isEmpty())
        QTest::keyClick(special, Qt::Key_Backspace);
    else
        QTest::keyClicks(special, typed);
    // For example, in "no-break space removed" positions 1 to 2 select the no-break space,
    // Backspace deletes it, and "1\r2" is expected, the CR given back as it was.
    QTEST(form.special(), "expected");
}

void tst_Form1::startUpReachesTheModemWithoutABook()
{
    ModemSimulator modem;
    QVERIFY(modem.start());
    // The fresh temporary directory holds no phone book, so start-up must do without one.
    QVERIFY(!QFile::exists(QStringLiteral("PBook.KDX")));

    Form1 form;
    QCOMPARE(form.StartUp(modem.portName()), Form1::StartResult::Ready);
    // Start-up sends exactly these two commands, in this order.
    QCOMPARE(modem.commands(), (QByteArrayList {"ATZ", "AT#CID=1"}));
    QCOMPARE(form.phoneBook().rowCount(), 0);
    QVERIFY(form.serialPort().isOpen());

    // ShutDown closes the serial port that StartUp opened.
    form.ShutDown();
    QVERIFY(!form.serialPort().isOpen());
}

void tst_Form1::unopenablePortIsReported()
{
    Form1 form;
    // The path lies inside the temporary directory and is never created, so opening it fails.
    const QString missing = m_dir->filePath(QStringLiteral("no-such-modem"));
    QCOMPARE(form.StartUp(missing), Form1::StartResult::PortFailed);
    // The error message must name the port that failed.
    QVERIFY(form.startError().contains(missing));
}

void tst_Form1::closingDuringAWaitUnwindsIt()
{
    ModemSimulator modem;
    QVERIFY(modem.start());
    Form1 form;
    QCOMPARE(form.StartUp(modem.portName()), Form1::StartResult::Ready);
    form.show();

    // "Answer" waits for a reply that never comes; the window is closed meanwhile.
    modem.holdReplies(true);
    QObject::connect(&modem, &ModemSimulator::commandReceived, &form,
                     [&] { QTimer::singleShot(0, &form, [&] { form.close(); }); });
    // The click returns only after Answer's wait has unwound.
    QTest::mouseClick(control<QPushButton>(form, "Rispuonne"), Qt::LeftButton);

    QVERIFY(!form.isVisible());
    QVERIFY(!form.serialPort().isOpen());
    // Zero means that no wait is still running after the close.
    QCOMPARE(form.modemLink().waitDepth(), 0);
    // The rest of the answer sequence was never sent.
    QCOMPARE(modem.commands().last(), QByteArray("AT#CLS=8"));
}

// QTEST_MAIN makes the application object that widgets need, then runs every private slot in
// order.
QTEST_MAIN(tst_Form1)
#include "tst_form1.moc"
