// The yardstick for the command round trip in a window: a plain Qt Widgets window of the
// program's size with an Answer and a Hangup button where the program has its own. Answer sends
// "AT#CLS=8", "ATA" and "AT#VLS=5", each once a reply line to the one before has come; Hangup
// sends "ATH". The port is read and written straight from the event loop: Qt alone, without the
// program's waits for replies.
// Usage: bench_bareclient --port DEVICE

#include "rawport.h"

#include <QApplication>
#include <QByteArrayList>
#include <QCommandLineParser>
#include <QPushButton>
#include <QSocketNotifier>
#include <QWidget>

#include <unistd.h>

namespace {

class Client
{
public:
    explicit Client(int fd)
        : m_fd(fd)
    { }

    void send(QByteArrayList commands)
    {
        m_queue = std::move(commands);
        next();
    }

    void readable()
    {
        char bytes[256];
        qsizetype size;
        while ((size = ::read(m_fd, bytes, sizeof bytes)) > 0) {
            for (qsizetype i = 0; i < size; ++i) {
                if (bytes[i] != '\n')
                    continue;
                // "\r\nOK\r\n": the second line end closes a reply.
                if (++m_lineEnds % 2 == 0)
                    next();
            }
        }
    }

private:
    void next()
    {
        if (m_queue.isEmpty())
            return;
        const QByteArray line = m_queue.takeFirst() + '\r';
        if (::write(m_fd, line.constData(), size_t(line.size())) != line.size())
            qFatal("cannot write to the port");
    }

    int m_fd;
    QByteArrayList m_queue;
    int m_lineEnds = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption device = portOption();
    parser.addOption(device);
    parser.process(app);

    const int fd = openRawPort(parser.value(device));
    Client client(fd);
    QSocketNotifier readable(fd, QSocketNotifier::Read);
    QObject::connect(&readable, &QSocketNotifier::activated, [&client] { client.readable(); });

    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare client"));
    window.setFixedSize(153, 568);
    auto *answer = new QPushButton(QStringLiteral("Answer"), &window);
    answer->setGeometry(8, 8, 137, 25);
    QObject::connect(answer, &QPushButton::clicked, [&client] {
        client.send({"AT#CLS=8", "ATA", "AT#VLS=5"});
    });
    auto *hangUp = new QPushButton(QStringLiteral("Hangup"), &window);
    hangUp->setGeometry(8, 40, 137, 25);
    QObject::connect(hangUp, &QPushButton::clicked, [&client] { client.send({"ATH"}); });

    window.show();
    const int status = app.exec();
    ::close(fd);
    return status;
}
