#include "demomodem.h"

#include "demoscript.h"
#include "modemsimulator.h"
#include "simdialect.h"
#include "simlog.h"

#include <QRandomGenerator>

#include <algorithm>

namespace {
constexpr int RingCadenceMs = 5000; // a RING every five seconds until answered
constexpr int RingsPerCall = 4; // after the first burst; then the caller gives up
constexpr double MessageSeconds = 4; // what a caller says to an answering machine
constexpr char DialTone = 'd'; // the line's report of a caller who hung up

// A person or a modem never takes the same time twice.
int jittered(int ms, int percent)
{
    if (ms <= 0)
        return 0;
    const int spread = ms * percent / 100;
    return ms - spread + int(QRandomGenerator::global()->bounded(2 * spread + 1));
}
} // namespace

DemoModem::DemoModem(ModemSimulator &modem, Timing timing, QObject *parent)
    : QObject(parent)
    , m_modem(modem)
    , m_timing(timing)
{
    m_callTimer.setSingleShot(true);
    m_ringTimer.setSingleShot(true);
    m_keyTimer.setSingleShot(true);
    connect(&m_callTimer, &QTimer::timeout, this, &DemoModem::startCall);
    connect(&m_ringTimer, &QTimer::timeout, this, &DemoModem::ringAgain);
    connect(&m_keyTimer, &QTimer::timeout, this, &DemoModem::pressNextKey);

    // Replies wait for the modem's delay; the command echo goes out at once as typed.
    m_modem.holdReplies(true);
    setRinging(false);
    connect(&m_modem, &ModemSimulator::commandReceived, this, &DemoModem::commandReceived);
}

void DemoModem::ringNow()
{
    m_callTimer.stop();
    m_ringTimer.stop();
    m_ringsLeft = 0;
    startCall();
}

int DemoModem::paced(int ms) const { return int(ms * m_timing.pace); }

void DemoModem::commandReceived(const QByteArray &command)
{
    // A modem that answers nothing is on no line either.
    if (m_modem.isSilent())
        return;
    const SimDialect &dialect = SimDialect::of(m_modem.commandSet());
    const QByteArray upper = command.toUpper();
    if (upper == "ATZ") {
        m_callerIdOn = false;
        m_callTimer.stop();
        endCall();
    } else if (upper == dialect.callerIdOn) {
        if (!m_callerIdOn)
            scheduleNextCall(m_timing.firstRingMs);
        m_callerIdOn = true;
    } else if (upper == "ATA") {
        // With nothing ringing the modem finds no carrier and stays on hook.
        if (m_ringsLeft > 0)
            offHook();
    } else if (upper == dialect.openLine) {
        if (!m_offHook && m_ringsLeft > 0) {
            // Opened with no ATA: an answering machine takes the call. The caller who has
            // something to say speaks after the beep, the others hang up on it.
            offHook();
            SimVoice &voice = m_modem.voice();
            voice.setMessageSeconds(m_leavesMessage ? MessageSeconds : 0);
            voice.setMessageEnd(m_leavesMessage ? SimDialect::Silence : DialTone);
        } else if (m_offHook && !m_voiceLine && !m_dropped) {
            // The line is open to the caller, who starts typing after hearing the answer.
            m_voiceLine = true;
            m_nextKey = 0;
            m_keyTimer.start(paced(jittered(DemoScript::remoteCaller().front().pauseMs, 15)));
        }
    } else if (upper == "ATH1") {
        // Picked up and hung up at once: the caller is cut off; the next rings as after an
        // answered call, the wait counted again from ATH if it comes.
        if (m_ringsLeft > 0) {
            logCallerDropped(m_callerNumber);
            offHook();
            m_dropped = true;
            scheduleNextCall(jittered(m_timing.ringEveryMs, 25));
        }
    } else if (upper == "ATH") {
        endCall();
    }

    const int delay = paced(jittered(200, 50));
    QTimer::singleShot(delay, this, [this] { m_modem.releaseReplies(); });
}

void DemoModem::scheduleNextCall(int ms) { m_callTimer.start(std::max(0, ms)); }

void DemoModem::startCall()
{
    if (m_offHook || m_ringsLeft > 0) {
        // Busy: this caller tries again later.
        scheduleNextCall(jittered(m_timing.ringEveryMs, 25));
        return;
    }
    const auto callers = DemoScript::callers();
    const DemoScript::Caller &caller = callers[m_nextCaller];
    m_nextCaller = (m_nextCaller + 1) % int(callers.size());

    qCDebug(lcSim) << "demo call from" << caller.number;
    m_callerNumber = caller.number.toByteArray();
    m_leavesMessage = caller.leavesMessage;
    m_modem.ring(caller.number.toByteArray(), caller.name.toByteArray());
    emit rang(caller.number.toByteArray());
    m_ringsLeft = RingsPerCall;
    setRinging(true);
    m_ringTimer.start(paced(RingCadenceMs));
}

void DemoModem::ringAgain()
{
    if (m_offHook || m_ringsLeft <= 0)
        return;
    --m_ringsLeft;
    if (m_ringsLeft == 0) {
        // Nobody answered: the caller hangs up and someone else rings later.
        setRinging(false);
        scheduleNextCall(jittered(m_timing.ringEveryMs, 25));
        return;
    }
    m_modem.sendLine("RING");
    m_ringTimer.start(paced(RingCadenceMs));
}

void DemoModem::offHook()
{
    m_offHook = true;
    m_dropped = false;
    m_ringTimer.stop();
    m_ringsLeft = 0;
    setRinging(false);
    m_callTimer.stop();
}

void DemoModem::setRinging(bool ringing)
{
    // The reply is looked up before the command reaches this object, so the table must say
    // beforehand what ATA finds: a caller to connect, or a silent line.
    QByteArray reply = "NO CARRIER";
    if (ringing) {
        for (const SimDialect::Reply &known : SimDialect::of(m_modem.commandSet()).replies) {
            if (known.command == "ATA")
                reply = known.lines.value(0);
        }
    }
    m_modem.setReply("ATA", reply);
}

void DemoModem::endCall()
{
    const bool wasOffHook = m_offHook;
    m_offHook = false;
    m_dropped = false;
    m_voiceLine = false;
    m_keyTimer.stop();
    if (wasOffHook && m_callerIdOn)
        scheduleNextCall(jittered(m_timing.ringEveryMs, 25));
}

void DemoModem::pressNextKey()
{
    const auto keys = DemoScript::remoteCaller();
    if (!m_voiceLine || m_nextKey >= int(keys.size()))
        return;
    if (m_nextKey > 0 && SimDialect::of(m_modem.commandSet()).framesTones)
        m_modem.send(ModemSimulator::eventCode(SimDialect::Silence));
    m_modem.sendKey(keys[m_nextKey].key);
    ++m_nextKey;
    if (m_nextKey == int(keys.size())) {
        emit remoteCallerDone();
        return;
    }
    m_keyTimer.start(paced(jittered(keys[m_nextKey].pauseMs, 15)));
}
