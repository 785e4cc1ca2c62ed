#include "simvoice.h"

#include "modemsimulator.h"
#include "simlog.h"

#include <QFile>
#include <QSaveFile>

namespace {

constexpr char DLE = 16;
constexpr char ETX = 3;
constexpr char Silence = char(0x80); // the unsigned midpoint
constexpr int PaceMs = 20;

QByteArray framed(QByteArrayView samples)
{
    QByteArray out;
    out.reserve(samples.size() + samples.size() / 128 + 1);
    for (const char sample : samples) {
        out += sample;
        if (sample == DLE)
            out += DLE;
    }
    return out;
}

} // namespace

SimVoice::SimVoice(std::function<void(const QByteArray &)> write,
                   std::function<void(const QByteArray &)> line, QObject *parent)
    : QObject(parent)
    , m_write(std::move(write))
    , m_line(std::move(line))
{
    m_pace.setTimerType(Qt::PreciseTimer);
    m_pace.setInterval(PaceMs);
    connect(&m_pace, &QTimer::timeout, this, &SimVoice::sendSome);
}

QByteArray SimVoice::messageSamples(double seconds)
{
    QByteArray samples(qsizetype(seconds * SampleRate), Qt::Uninitialized);
    // A rising saw of about 94 Hz: every byte value, 16 among them, many times a second.
    for (qsizetype i = 0; i < samples.size(); ++i)
        samples[i] = char((i * 3) & 0xff);
    return samples;
}

namespace {
const QList<std::pair<QString, char>> &messageEnds()
{
    static const QList<std::pair<QString, char>> ends = {
            {QStringLiteral("silence"), 's'}, {QStringLiteral("busy"), 'b'},
            {QStringLiteral("dial-tone"), 'd'}, {QStringLiteral("quiet"), 'q'},
            {QStringLiteral("none"), 0}};
    return ends;
}
} // namespace

QStringList SimVoice::messageEndNames()
{
    QStringList names;
    for (const auto &end : messageEnds())
        names += end.first;
    return names;
}

std::optional<char> SimVoice::messageEndFromName(QStringView name)
{
    for (const auto &end : messageEnds()) {
        if (end.first == name)
            return end.second;
    }
    return std::nullopt;
}

void SimVoice::startTransmit()
{
    m_mode = Mode::Transmit;
    m_dlePending = false;
    m_greeting.clear();
}

void SimVoice::startReceive(CommandSet::Id set)
{
    m_mode = Mode::Receive;
    m_dlePending = false;
    m_set = set;
    m_message = messageSamples(m_messageSeconds);
    m_sentSamples = 0;
    m_clock.start();
    m_pace.start();
    // A caller who says nothing: the line reports how the call ended at once.
    if (m_message.isEmpty() && m_messageEnd)
        m_write(ModemSimulator::eventCode(m_messageEnd));
}

void SimVoice::hang()
{
    m_hung = true;
    m_pace.stop();
}

qsizetype SimVoice::take(QByteArrayView bytes)
{
    if (m_hung)
        return bytes.size();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char byte = bytes.at(i);
        if (!m_dlePending) {
            if (byte == DLE)
                m_dlePending = true;
            else if (m_mode == Mode::Transmit)
                m_greeting += byte;
            continue;
        }
        m_dlePending = false;
        if (m_mode == Mode::Transmit && byte == DLE) {
            m_greeting += DLE;
        } else if (m_mode == Mode::Transmit && byte == ETX) {
            endTransmit();
            return i + 1;
        } else if (m_mode == Mode::Receive && byte == '!') {
            endReceive();
            return i + 1;
        }
    }
    return bytes.size();
}

void SimVoice::sendSome()
{
    // As many samples as the time since CONNECT asks for: the line's own pace.
    const qint64 due = m_clock.elapsed() * SampleRate / 1000;
    QByteArray out;
    while (m_sentSamples < due) {
        if (m_sentSamples < m_message.size()) {
            const qsizetype count = qMin(due, qint64(m_message.size())) - m_sentSamples;
            out += framed(QByteArrayView(m_message).sliced(m_sentSamples, count));
            m_sentSamples += count;
            if (m_sentSamples == m_message.size())
                out += ModemSimulator::keyCode('5', m_set)
                        + (m_messageEnd ? ModemSimulator::eventCode(m_messageEnd) : QByteArray());
            continue;
        }
        out += QByteArray(due - m_sentSamples, Silence);
        m_sentSamples = due;
    }
    m_write(out);
}

void SimVoice::endTransmit()
{
    m_mode = Mode::Idle;
    qCDebug(lcSim) << "greeting of" << m_greeting.size() << "samples";
    if (!m_greetingOut.isEmpty()) {
        QSaveFile file(m_greetingOut);
        if (!file.open(QIODevice::WriteOnly) || file.write(m_greeting) != m_greeting.size()
            || !file.commit())
            qCWarning(lcSim) << "cannot write" << m_greetingOut << file.errorString();
    }
    m_line("OK");
    emit greetingReceived(m_greeting);
}

void SimVoice::endReceive()
{
    m_pace.stop();
    m_mode = Mode::Idle;
    m_write(QByteArray {"\x10\x03", 2});
    m_line("OK");
    emit recordingStopped();
}
