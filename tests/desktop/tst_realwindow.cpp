#include <sim/modemsimulator.h>
#include <window/form1.h>
#include <window/messages.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <memory>

// The window as the display shows it. CTest runs this offscreen, and on a real X server
// under Xvfb at scale 1 and 2 (QT_SCALE_FACTOR), where the layout must stay the same in
// device-independent pixels.
class tst_RealWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void windowShowsEveryControl();
    void everyControlHasAName();
    void tabMovesTopToBottom();

private:
    QList<QWidget *> controls() const;

    QTemporaryDir m_dir;
    QString m_oldCurrent;
    ModemSimulator m_modem;
    std::unique_ptr<Form1> m_form;
};

void tst_RealWindow::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_oldCurrent = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir.path()));
    Messages::setInterceptor([](const Messages::Message &m) { QFAIL(qPrintable(m.text)); });
    QFile book(QStringLiteral("PBook.KDX"));
    QVERIFY(book.open(QIODevice::WriteOnly));
    book.write("\"Alice\",\"0401234567\"\r\n\"Bob\",\"0612345678\"\r\n\"nina\",\"0405550199\"\r\n");
    book.close();

    QVERIFY(m_modem.start());
    m_form = std::make_unique<Form1>();
    QCOMPARE(m_form->StartUp(m_modem.portName()), Form1::StartResult::Ready);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    // Some content, so that the lists are drawn with items as a user sees them.
    m_modem.ring("0401234567");
    QTRY_COMPARE(
            m_form->findChild<QAbstractItemView *>(QStringLiteral("InCalls"))->model()->rowCount(),
            1);
    m_form->setToDial(QStringLiteral("0401234567"));
    m_form->setToName(QStringLiteral("Alice"));
}

void tst_RealWindow::cleanupTestCase()
{
    m_form.reset();
    Messages::setInterceptor({});
    QDir::setCurrent(m_oldCurrent);
}

// What the window shows at rest: a control shown only during a call is left out.
QList<QWidget *> tst_RealWindow::controls() const
{
    QList<QWidget *> shown = m_form->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    shown.removeIf([](const QWidget *control) { return control->isHidden(); });
    return shown;
}

void tst_RealWindow::windowShowsEveryControl()
{
    Form1 &form = *m_form;
    QCOMPARE(form.windowHandle()->title(), QStringLiteral("Varnel"));
    // The client area in device-independent pixels, whatever the scale.
    QCOMPARE(form.size(), QSize(153, 568));
    QCOMPARE(form.windowHandle()->geometry().size(), QSize(153, 568));
    const qreal scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
            ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
            : 1.0;
    QCOMPARE(form.devicePixelRatioF(), scale);

    // What lies off the screen cannot be grabbed.
    QVERIFY2(form.screen()->geometry().contains(form.frameGeometry()),
             "the screen is too small for the window");
    QTest::qWait(200); // the last repaint after the fields were filled
    const QPixmap shot = form.screen()->grabWindow(form.winId());
    QCOMPARE(shot.size(), QSize(153, 568) * scale);
    const QString file = QStringLiteral(VARNEL_SCREENSHOT_DIR "/varnel-%1@%2x.png")
                                 .arg(QGuiApplication::platformName())
                                 .arg(scale);
    QVERIFY(shot.save(file));
    qInfo("screenshot: %s", qPrintable(file));

    const QImage image = shot.toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb background = form.palette().color(QPalette::Window).rgb();
    const QList<QWidget *> shown = controls();
    QCOMPARE(shown.size(), 27);
    for (QWidget *control : shown) {
        QVERIFY2(control->isVisible(), qPrintable(control->objectName()));
        const QRect area(control->geometry().topLeft() * scale, control->size() * scale);
        QVERIFY2(image.rect().contains(area), qPrintable(control->objectName()));
        // Drawn: not one flat colour, and a good part of it is not the window's background.
        // Captions, frames and field backgrounds all count; a control not drawn has none.
        int drawn = 0;
        bool flat = true;
        const QRgb first = image.pixel(area.topLeft());
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = area.left(); x <= area.right(); ++x) {
                drawn += line[x] != background;
                flat = flat && line[x] == first;
            }
        }
        const int pixels = area.width() * area.height();
        QVERIFY2(!flat, qPrintable(control->objectName()));
        QVERIFY2(drawn * 20 >= pixels,
                 qPrintable(QStringLiteral("%1: %2 of %3 pixels drawn")
                                    .arg(control->objectName())
                                    .arg(drawn)
                                    .arg(pixels)));
    }
}

// What a screen reader announces: every control has a name.
void tst_RealWindow::everyControlHasAName()
{
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(m_form.get());
    QVERIFY(window);
    QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Varnel"));
    for (QWidget *control : controls()) {
        QAccessibleInterface *interface = QAccessible::queryAccessibleInterface(control);
        QVERIFY2(interface, qPrintable(control->objectName()));
        QVERIFY2(!interface->text(QAccessible::Name).trimmed().isEmpty(),
                 qPrintable(control->objectName()));
        QVERIFY2(!interface->state().invisible, qPrintable(control->objectName()));
    }
}

// Tab visits every control that takes focus, row by row from the top, left to right.
void tst_RealWindow::tabMovesTopToBottom()
{
    Form1 &form = *m_form;
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));

    QList<QWidget *> expected;
    for (QWidget *control : controls()) {
        if (control->focusPolicy() & Qt::TabFocus)
            expected << control;
    }
    std::stable_sort(expected.begin(), expected.end(), [](QWidget *a, QWidget *b) {
        return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
    });
    QVERIFY(expected.size() >= 20);

    expected.front()->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), expected.front());
    QStringList visited = {expected.front()->objectName()};
    for (qsizetype i = 1; i <= expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    QStringList wanted;
    for (QWidget *control : expected)
        wanted << control->objectName();
    wanted << wanted.front(); // and round again
    QCOMPARE(visited, wanted);
}

QTEST_MAIN(tst_RealWindow)
#include "tst_realwindow.moc"
