#pragma once

#include <sim/modemsimulator.h>
#include <window/form1.h>
#include <window/messages.h>

#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The real window on the simulated modem, started in a working directory of its own (the
// phone book file lies there), with its messages collected instead of shown.
class WindowFixture
{
public:
    WindowFixture()
        : m_oldCurrent(QDir::currentPath())
    {
        QDir::setCurrent(m_dir.path());
        Messages::setInterceptor([this](const Messages::Message &m) { messages << m; });
    }

    ~WindowFixture()
    {
        form.reset();
        Messages::setInterceptor({});
        QDir::setCurrent(m_oldCurrent);
    }

    // Writes the phone book file, starts the modem and the window, both speaking the
    // command set given; true once it is ready.
    bool start(const QByteArray &book = {}, const CommandSet &commands = CommandSet::hash())
    {
        if (!book.isNull() && !writeBook(book))
            return false;
        modem.setCommandSet(commands.id);
        if (!m_dir.isValid() || !modem.start())
            return false;
        form = std::make_unique<Form1>();
        if (form->StartUp(modem.portName(), commands) != Form1::StartResult::Ready)
            return false;
        form->show();
        return QTest::qWaitForWindowExposed(form.get());
    }

    static bool writeBook(const QByteArray &bytes)
    {
        QFile file(QStringLiteral("PBook.KDX"));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    static QByteArray book()
    {
        QFile file(QStringLiteral("PBook.KDX"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    template<typename T>
    T *control(const char *name) const
    {
        return form->findChild<T *>(QLatin1StringView(name));
    }

    // Clicks the row of a list view or list widget, with the keyboard modifiers given.
    static void clickRow(QAbstractItemView *view, int row, Qt::KeyboardModifiers modifiers = {})
    {
        const QRect rect = view->visualRect(view->model()->index(row, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, rect.center());
    }

    static void doubleClickRow(QAbstractItemView *view, int row)
    {
        const QPoint at = view->visualRect(view->model()->index(row, 0)).center();
        // A double-click is a press and release, then a double-click event.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    }

    // Sends each piece only after the program has read the one before, so that each
    // arrives in a notification of its own. False if the program stopped reading.
    bool sendApart(const QByteArrayList &pieces)
    {
        qsizetype read = 0;
        const auto connection =
                QObject::connect(&form->serialPort(), &SerialPort::bytesReceived, form.get(),
                                 [&](const QByteArray &bytes) { read += bytes.size(); });
        bool apart = true;
        qsizetype sent = 0;
        for (const QByteArray &piece : pieces) {
            modem.send(piece);
            sent += piece.size();
            apart = apart && QTest::qWaitFor([&] { return read == sent; }, 5000);
        }
        QObject::disconnect(connection);
        return apart;
    }

    ModemSimulator modem;
    std::unique_ptr<Form1> form;
    QList<Messages::Message> messages;

private:
    QTemporaryDir m_dir;
    QString m_oldCurrent;
};
