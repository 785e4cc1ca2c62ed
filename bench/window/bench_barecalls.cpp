// The yardstick for one more call and one more key: a plain Qt Widgets window of the program's
// size, with nothing in it but a one-column table of calls and a multi-line text field where the
// program has its own, fed by the same modem bytes from the same kind of port. A caller's number
// line puts "hh:mm number" at the top of the table; a key code (DLE and the key) adds the key to
// the field, which shows at most as much of a long text as the program's does.
// Usage: bench_barecalls --port DEVICE --calls N --keys N (the calls and keys there already)

#include "rawport.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QCommandLineParser>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QTableView>
#include <QTextCursor>
#include <QTime>
#include <QWidget>

#include <unistd.h>

namespace {

// The newest first, kept oldest first so a call is one push at the end.
class Calls : public QAbstractListModel
{
public:
    int rowCount(const QModelIndex &parent) const override
    {
        return parent.isValid() ? 0 : int(m_lines.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        return m_lines.at(m_lines.size() - 1 - index.row());
    }
    void add(const QString &line)
    {
        beginInsertRows({}, 0, 0);
        m_lines.append(line);
        endInsertRows();
    }
    void fill(int count)
    {
        beginResetModel();
        m_lines.reserve(count);
        for (int i = 0; i < count; ++i)
            m_lines.append(QStringLiteral("09:30 0899%1").arg(i, 6, 10, QLatin1Char('0')));
        endResetModel();
    }

private:
    QStringList m_lines;
};

// The program shows up to 512 characters whole, and beyond that its last 256 to 512.
constexpr int ShownWhole = 512;
constexpr int ShownTail = 256;

class Keys
{
public:
    explicit Keys(QPlainTextEdit *field)
        : m_field(field)
    { }
    void add(QChar key)
    {
        ++m_shown;
        if (m_shown > ShownWhole) {
            m_field->setPlainText(QString(QChar(0x2026)) + QString(ShownTail, key));
            m_shown = ShownTail;
        } else {
            QTextCursor cursor(m_field->document());
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(QString(key));
        }
        m_field->ensureCursorVisible();
    }
    void fill(int count)
    {
        m_shown = count > ShownWhole ? ShownTail + count % ShownTail : count;
        m_field->setPlainText(QString(m_shown, u'5'));
        m_field->moveCursor(QTextCursor::End);
    }

private:
    QPlainTextEdit *m_field;
    int m_shown = 0;
};

// Lines and key codes as they come from the port.
class Port
{
public:
    Port(Calls &calls, Keys &keys)
        : m_calls(calls)
        , m_keys(keys)
    { }
    void take(const char *bytes, qsizetype size)
    {
        for (qsizetype i = 0; i < size; ++i) {
            const char c = bytes[i];
            if (m_afterDle) {
                m_afterDle = false;
                m_keys.add(QLatin1Char(c));
            } else if (c == '\x10') {
                m_afterDle = true;
            } else if (c == '\n') {
                if (m_line.startsWith("NMBR = "))
                    m_calls.add(QTime::currentTime().toString(u"hh:mm") + u' '
                                + QString::fromLatin1(m_line.sliced(7)));
                m_line.clear();
            } else if (c != '\r') {
                m_line += c;
            }
        }
    }

private:
    Calls &m_calls;
    Keys &m_keys;
    QByteArray m_line;
    bool m_afterDle = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption device = portOption();
    const QCommandLineOption callsOption(QStringLiteral("calls"),
                                         QStringLiteral("Calls listed already."),
                                         QStringLiteral("count"), QStringLiteral("0"));
    const QCommandLineOption keysOption(QStringLiteral("keys"),
                                        QStringLiteral("Keys typed already."),
                                        QStringLiteral("count"), QStringLiteral("0"));
    parser.addOptions({device, callsOption, keysOption});
    parser.process(app);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare calls"));
    window.setFixedSize(153, 568);
    auto *field = new QPlainTextEdit(&window);
    field->setGeometry(8, 432, 137, 19);
    field->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *list = new QTableView(&window);
    list->setGeometry(8, 504, 137, 56);
    list->horizontalHeader()->hide();
    list->horizontalHeader()->setStretchLastSection(true);
    list->verticalHeader()->hide();
    list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    list->setShowGrid(false);
    list->setWordWrap(false);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    Calls calls;
    calls.fill(parser.value(callsOption).toInt());
    list->setModel(&calls);
    Keys keys(field);
    keys.fill(parser.value(keysOption).toInt());
    Port port(calls, keys);

    const int fd = openRawPort(parser.value(device));
    QSocketNotifier readable(fd, QSocketNotifier::Read);
    QObject::connect(&readable, &QSocketNotifier::activated, [fd, &port] {
        char bytes[4096];
        qsizetype size;
        while ((size = ::read(fd, bytes, sizeof bytes)) > 0)
            port.take(bytes, size);
    });

    window.show();
    const int status = app.exec();
    ::close(fd);
    return status;
}
