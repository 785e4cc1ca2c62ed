#include "commandsetprobe.h"

#include <window/openfailure.h>

#include <QDir>

const QByteArray CommandSetProbe::ClassQuery = QByteArrayLiteral("AT+FCLASS=?");
const QByteArray CommandSetProbe::HashQuery = QByteArrayLiteral("AT#CLS=?");

CommandSetProbe::CommandSetProbe(QObject *parent)
    : QObject(parent)
{
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(ReplyTimeoutMs);
    connect(&m_timeout, &QTimer::timeout, this, &CommandSetProbe::timedOut);
    connect(&m_port, &SerialPort::readyRead, this, &CommandSetProbe::readLines);
    connect(&m_port, &SerialPort::failed, this, [this](const QString &reason) {
        if (isRunning())
            finish(Finding::OpenFailed, CommandSet::Id::Hash,
                   tr("The modem port %1 failed: %2")
                           .arg(QDir::toNativeSeparators(m_port.portName()), reason));
    });
}

void CommandSetProbe::start(const QString &portName)
{
    abort();
    m_classAnswer.clear();
    m_partial.clear();
    m_echoOn = false;
    if (!m_port.open(portName)) {
        finish(Finding::OpenFailed, CommandSet::Id::Hash, OpenFailure::explain(m_port));
        return;
    }
    send(Step::Class, ClassQuery);
}

void CommandSetProbe::abort()
{
    if (isRunning())
        finish(Finding::Aborted, CommandSet::Id::Hash, {});
}

bool CommandSetProbe::listsVoiceClass(const QByteArrayList &lines)
{
    for (const QByteArray &line : lines) {
        QByteArray list = line;
        list.replace('(', ' ').replace(')', ' ');
        for (const QByteArray &item : list.split(',')) {
            const QByteArray word = item.trimmed();
            if (word == "8")
                return true;
            // A range such as 0-8; "1.0" and "2.1" are classes of their own, never 8.
            const QByteArrayList ends = word.split('-');
            bool fromOk = false;
            bool toOk = false;
            if (ends.size() == 2 && ends[0].toInt(&fromOk) <= 8 && ends[1].toInt(&toOk) >= 8
                && fromOk && toOk)
                return true;
        }
    }
    return false;
}

std::optional<CommandSet::Id> CommandSetProbe::setSuggestedByRefusal(const QByteArray &command,
                                                                     const QByteArray &line)
{
    if (line.compare("ERROR", Qt::CaseInsensitive) != 0 || command == HashQuery
        || command == ClassQuery)
        return std::nullopt;
    if (command.startsWith("AT#"))
        return CommandSet::Id::V253;
    if (command.startsWith("AT+"))
        return CommandSet::Id::Hash;
    return std::nullopt;
}

void CommandSetProbe::send(Step step, const QByteArray &command)
{
    m_step = step;
    m_command = command;
    m_lines.clear();
    m_echoSeen = false;
    m_heard = false;
    if (!m_port.write(command + '\r')) {
        finish(Finding::OpenFailed, CommandSet::Id::Hash,
               tr("Cannot write to the modem port %1: %2")
                       .arg(QDir::toNativeSeparators(m_port.portName()), m_port.errorString()));
        return;
    }
    emit commandSent(command);
    m_timeout.start(ReplyTimeoutMs);
}

void CommandSetProbe::readLines()
{
    const QByteArray bytes = m_port.readAll();
    if (bytes.isEmpty())
        return;
    m_heard = true;
    // A modem still talking is not cut off; a drain lasts until it has been quiet.
    if (isRunning() && (m_step == Step::Drain || m_timeout.remainingTime() < QuietMs))
        m_timeout.start(QuietMs);
    m_partial += bytes;
    qsizetype start = 0;
    for (qsizetype i = 0; i < m_partial.size() && isRunning(); ++i) {
        if (m_partial[i] != '\r' && m_partial[i] != '\n')
            continue;
        const QByteArray line = m_partial.mid(start, i - start).trimmed();
        start = i + 1;
        if (!line.isEmpty())
            takeLine(line);
    }
    m_partial.remove(0, start);
}

void CommandSetProbe::takeLine(const QByteArray &line)
{
    emit lineReceived(line);
    if (m_step == Step::Drain)
        return; // the late answer of a query given up
    const QByteArray word = line.toUpper();
    if (word == m_command.toUpper()) {
        // Whatever came before the echo answered an earlier command.
        m_echoSeen = m_echoOn = true;
        m_lines.clear();
        return;
    }
    if (m_echoOn && !m_echoSeen)
        return; // a late line of an earlier command
    if (word == "OK" || word == "ERROR")
        queryEnded(true, word == "OK");
    else
        m_lines << line;
}

void CommandSetProbe::timedOut()
{
    if (m_step == Step::Drain) {
        std::exchange(m_afterDrain, {})();
        return;
    }
    if (m_step == Step::Class && !m_heard) {
        finish(Finding::Silent, CommandSet::Id::Hash,
               tr("On %1, nothing answered %2 within %3 seconds: no modem seems to be on this "
                  "port, or it is switched off.")
                       .arg(QDir::toNativeSeparators(m_port.portName()),
                            QString::fromLatin1(ClassQuery))
                       .arg(ReplyTimeoutMs / 1000));
        return;
    }
    queryEnded(false, false);
}

void CommandSetProbe::queryEnded(bool answered, bool ok)
{
    m_timeout.stop();
    if (m_step == Step::Class) {
        if (ok && listsVoiceClass(m_lines)) {
            finish(Finding::V253, CommandSet::Id::V253,
                   tr("The modem lists voice class 8 in its answer to %1 (%2): it speaks the "
                      "V.253 command set.")
                           .arg(QString::fromLatin1(ClassQuery),
                                QString::fromLatin1(m_lines.join(' '))));
            return;
        }
        m_classAnswer = !answered ? tr("no answer")
                : !ok             ? tr("ERROR")
                                  : QString::fromLatin1(m_lines.join(' '));
        drainThen([this] { send(Step::Hash, HashQuery); }, answered);
        return;
    }
    if (ok) {
        finish(Finding::Hash, CommandSet::Id::Hash,
               tr("The modem answers %1 with OK: it speaks the # command set.")
                       .arg(QString::fromLatin1(HashQuery)));
        return;
    }
    drainThen(
            [this, answered] {
                finish(Finding::Neither, CommandSet::Id::Hash,
                       tr("The modem did not say which command set it speaks (%1: %2, %3: %4); "
                          "trying the "
                          "# command set.")
                               .arg(QString::fromLatin1(ClassQuery), m_classAnswer,
                                    QString::fromLatin1(HashQuery),
                                    answered ? tr("ERROR") : tr("no answer")));
            },
            answered);
}

void CommandSetProbe::drainThen(std::function<void()> next, bool answered)
{
    if (answered || !m_heard) {
        next();
        return;
    }
    // The modem spoke but did not end the query: its answer may still come, and must not be
    // taken for the next command's.
    m_step = Step::Drain;
    m_afterDrain = std::move(next);
    m_timeout.start(QuietMs);
}

void CommandSetProbe::finish(Finding finding, CommandSet::Id id, const QString &text)
{
    m_timeout.stop();
    m_step = Step::Idle;
    m_afterDrain = {};
    m_port.close();
    emit finished({finding, id, text});
}
