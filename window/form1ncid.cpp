// The window watching the calls of an NCID server, with no modem: the server's calls are
// listed, the live ones announced and written to this folder's history, and everything that
// needs a modem is disabled.

#include "form1.h"

#include "varnelmenu.h"

#include <common/console.h>
#include <common/settingsfile.h>
#include <share/ncidwatcher.h>

#include <QLabel>
#include <QPushButton>

namespace {
// The calls of one minute from one number: what tells a call of the server's history from
// another, as its time has no seconds.
QString callKey(const NcidLine::Call &call)
{
    return call.when.toString(Qt::ISODate) + QLatin1Char(' ') + call.number;
}
} // namespace

void Form1::StartWatching(const QString &host, quint16 port)
{
    m_book.LoadBook();
    loadCountry();
    m_recorder.speaker().setEnabled(CallerSpeaker::loadSetting(SettingsFile::path()));
    // Brackets keep an IPv6 address apart from its port.
    m_watchedServer =
            (host.contains(u':') ? u'[' + host + u']' : host) + u':' + QString::number(port);

    const QString noModem = tr("Watching calls from %1: no modem here").arg(host);
    for (QPushButton *button : {ui.Call, ui.Rispuonne, ui.Appicc}) {
        button->setEnabled(false);
        button->setToolTip(noModem);
    }
    m_varnelMenu->setModemAbsent(noModem);

    m_watch = new NcidWatcher(this);
    connect(m_watch, &NcidWatcher::connected, this, [this] {
        m_watchLogSeen.clear();
        showWatchState(tr("Watching calls from %1").arg(m_watchedServer), true);
    });
    connect(m_watch, &NcidWatcher::disconnected, this, [this](const QString &reason, int retryMs) {
        showWatchState(tr("No calls from %1 (%2); trying again in %3 s")
                               .arg(m_watchedServer, reason)
                               .arg((retryMs + 999) / 1000),
                       false);
    });
    connect(m_watch, &NcidWatcher::logCall, this,
            [this](const NcidLine::Call &call) { watchedCall(call, WatchedCall::Log); });
    connect(m_watch, &NcidWatcher::liveCall, this,
            [this](const NcidLine::Call &call) { watchedCall(call, WatchedCall::Live); });
    connect(m_watch, &NcidWatcher::hungUp, this,
            [this](const NcidLine::Call &call) { watchedCall(call, WatchedCall::HungUp); });
    connect(m_watch, &NcidWatcher::message, this, [this](const QString &text) {
        Console::error(tr("%1 says: %2").arg(m_watchedServer, text));
        ui.InCallLbl->setToolTip(tr("%1 says: %2").arg(m_watchedServer, text));
    });
    showWatchState(tr("Connecting to %1").arg(m_watchedServer), false);
    m_watch->start({host, port});
}

void Form1::showWatchState(const QString &text, bool connected)
{
    // The title is all of the state that fits the narrow window; the label says it whole.
    setWindowTitle(connected ? tr("Varnel: %1").arg(m_watchedServer)
                             : tr("Varnel: %1, not connected").arg(m_watchedServer));
    ui.InCallLbl->setToolTip(text);
    // Each loss is said once on the terminal, not each try to connect again.
    if (connected || m_watchConnected)
        Console::error(text);
    m_watchConnected = connected;
}

void Form1::watchedCall(const NcidLine::Call &line, WatchedCall kind)
{
    // The server sends its history again at each connect, and a call hung up after its
    // CID line once more: those are listed once.
    const QString key = callKey(line);
    int &listed = m_watchListed[key];
    if (kind == WatchedCall::Log && ++m_watchLogSeen[key] <= listed)
        return;
    if (kind == WatchedCall::HungUp && listed > 0)
        return;
    ++listed;

    InboundCall call;
    call.when = line.when;
    call.number = line.number;
    call.networkName = line.networkName;
    if (const auto slot = m_book.slotForCaller(call.number); slot && call.hasNumber()) {
        call.slot = *slot;
        call.name = m_book.BookNames(*slot);
        call.bookNumber = m_book.BookNumbers(*slot);
    }
    // The book's name first, then the server's, as for a modem's call.
    const QString shown = !call.name.isEmpty() ? call.name
            : !call.networkName.isEmpty()      ? call.networkName
            : !call.number.isEmpty()           ? call.number
                                               : tr("No number");
    call.entry = QLatin1Char('(') + call.when.time().toString(u"hh:mm:ss") + QLatin1StringView(") ")
            + shown;
    m_inCalls.addCall(call);
    if (kind == WatchedCall::Log)
        return;

    // A call the server hung up needs nothing more of the user; it is kept as rejected.
    if (kind == WatchedCall::Live) {
        m_recorder.notify(call);
        m_recorder.speak(call);
    }
    CallsFile::Call written {call.when.date(), call.when.time(), call.number, call.name};
    written.networkName = call.networkName;
    written.outcome = kind == WatchedCall::HungUp ? CallOutcome::Rejected : CallOutcome::None;
    m_recorder.write(written);
}
