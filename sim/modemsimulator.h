#pragma once

#include "simvoice.h"

#include <modem/commandset.h>

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class QSocketNotifier;

// A Hayes voice modem on a pseudo-terminal. The program opens portName() like a real
// serial device; the simulator answers on the master side from the same event loop.
class ModemSimulator : public QObject
{
    Q_OBJECT
public:
    // How the caller identification block of a call is written. Modems differ: most put
    // spaces around '=', some do not, some send NAME before NMBR, some send the whole block
    // before the first RING, and some send none at all.
    enum class CallerIdFormat { Spaced, Compact, NameFirst, BeforeRing, None };

    explicit ModemSimulator(QObject *parent = nullptr);
    ~ModemSimulator() override;

    // Opens the pseudo-terminal; when it returns true the port can be opened at once.
    bool start();
    bool isRunning() const { return m_master >= 0; }
    QString errorString() const { return m_error; }
    // Full path of the slave side, e.g. /dev/pts/7.
    QString portName() const { return m_portName; }

    // The commands the modem knows and how it reports the caller's keys: the "#" set of the
    // older voice chips (the default) or V.253. Replaces the reply table, so replies set
    // with setReply() before are gone.
    void setCommandSet(CommandSet::Id set);
    CommandSet::Id commandSet() const { return m_set; }
    // Commands are echoed as received (the power-on default of Hayes modems, ATE1).
    void setEcho(bool on) { m_echo = on; }
    bool echo() const { return m_echo; }
    // A silent modem neither echoes nor answers anything, as a port with no modem behind
    // it or a modem in quiet mode (ATQ1); it still takes the program's commands.
    void setSilent(bool silent) { m_silent = silent; }
    bool isSilent() const { return m_silent; }
    // Each command's reply goes out this long after the command came, its echo at once, as
    // a slow modem answers. 0 (the default) answers at once.
    void setReplyDelay(int ms) { m_replyDelayMs = ms; }
    int replyDelay() const { return m_replyDelayMs; }
    // The format of every caller identification block the modem sends from now on.
    void setCallerIdFormat(CallerIdFormat format) { m_callerIdFormat = format; }
    CallerIdFormat callerIdFormat() const { return m_callerIdFormat; }
    // The names of the formats on the command line, in the enum's order: "spaced",
    // "compact", "name-first", "before-ring", "none".
    static QStringList callerIdFormatNames();
    static std::optional<CallerIdFormat> callerIdFormatFromName(QStringView name);
    // A modem set for another country than its line's sends no caller identification, only
    // RINGs, until it is told the country with AT+GCI=<code> (and answers OK to it).
    void setCountryNeeded(bool needed) { m_countryNeeded = needed; }
    bool countryNeeded() const { return m_countryNeeded; }
    // True while calls ring without caller identification because of the country.
    bool withholdsCallerId() const { return m_countryNeeded && m_country.isEmpty(); }
    // The reply line for a command, matched on its upper-case form: an exact command or a
    // prefix ending in '*' ("ATDT*"), the longest prefix winning. Unknown commands get
    // "ERROR"; an empty reply leaves the command unanswered, as a modem that has hung.
    void setReply(const QByteArray &command, const QByteArray &reply);
    // While held, replies are queued instead of sent; releaseReplies() sends them in order.
    // Holding and releasing are separate so a test can let a later command be answered at
    // once while an earlier reply stays queued.
    void holdReplies(bool hold) { m_hold = hold; }
    bool holdingReplies() const { return m_hold; }
    void releaseReplies();
    int heldReplies() const { return int(m_held.size()); } // reply lines

    // Every byte the program wrote, and the commands it ended with CR (without the CR).
    QByteArray received() const { return m_received; }
    QList<QByteArray> commands() const { return m_commands; }
    void clearReceived();

    // Raw bytes to the program, in one write while its side has room; what does not fit
    // follows in order as the program reads.
    void send(const QByteArray &bytes);
    // A reply line framed as the modem frames it: CR LF text CR LF.
    void sendLine(const QByteArray &text);
    // The first two RINGs of a call with its caller identification block (DATE, TIME, NMBR,
    // NAME lines) in the given format; spaced, the block comes between the two RINGs.
    // An empty name leaves the NAME line out.
    static QByteArray ringBurst(const QByteArray &number, const QByteArray &name = {},
                                CallerIdFormat format = CallerIdFormat::Spaced);
    // The caller identification block alone (DATE, TIME, NMBR, NAME lines in the format's
    // order and spelling); empty for None.
    static QByteArray callerIdBlock(const QByteArray &number, const QByteArray &name = {},
                                    CallerIdFormat format = CallerIdFormat::Spaced);
    // The first RING of a call and its caller identification, in the format's order.
    static QByteArray firstRing(const QByteArray &number, const QByteArray &name,
                                CallerIdFormat format);
    // The first RING of a call as this modem sends it now: in its format, and without the
    // block while it withholds caller identification.
    QByteArray firstRing(const QByteArray &number, const QByteArray &name = {}) const;
    // Sends the first RING of a call, as firstRing(), and a second RING.
    void ring(const QByteArray &number, const QByteArray &name = {});
    // A remote key press during a voice call as a modem of the set reports it: the byte 16
    // and the key, which V.253 modems frame between the codes of the tone's start and end.
    static QByteArray keyCode(char key, CommandSet::Id set = CommandSet::Id::Hash);
    // An in-band report of the line other than a key, such as V.253's silence ('s').
    static QByteArray eventCode(char event);
    // A caller pressing the keys one after another; a V.253 modem reports the silence
    // between two tones.
    static QByteArray keyPresses(QByteArrayView keys, CommandSet::Id set);
    void sendKey(char key);
    void sendKeys(QByteArrayView keys);
    // Closes the master side and the kept slave copy, as a modem unplugged: the program's
    // side hangs up and its reads fail.
    void unplug();

    // The voice data of V.253's AT+VTX (a greeting, kept) and AT+VRX (a caller's message).
    SimVoice &voice() { return m_voice; }

    // Bytes sent to the program that its side has not read yet; -1 when not running. Lets a
    // test wait until one send() has been taken before the next, so they arrive separately.
    int unreadByProgram() const;

signals:
    void commandReceived(const QByteArray &command);

private:
    void readMaster();
    // Takes command bytes up to the end of a command that starts voice data; returns how
    // many it took.
    qsizetype takeCommands(QByteArrayView bytes);
    void answer(const QByteArray &command);
    void takeCountry(const QByteArray &upper, const QByteArrayList &reply);
    QByteArrayList replyFor(const QByteArray &command) const;
    void writeMaster(const QByteArray &bytes);
    void flushOutput();

    int m_master = -1;
    int m_slave = -1; // kept open so the pty survives the program closing its side
    QSocketNotifier *m_notifier = nullptr;
    // Output the program's side has no room for yet; written when the master is writable,
    // never by blocking, since the program may be reading from this very event loop.
    QSocketNotifier *m_writeNotifier = nullptr;
    QByteArray m_unwritten;
    QString m_portName;
    QString m_error;
    CommandSet::Id m_set = CommandSet::Id::Hash;
    bool m_echo = true;
    bool m_silent = false;
    bool m_hold = false;
    int m_replyDelayMs = 0;
    CallerIdFormat m_callerIdFormat = CallerIdFormat::Spaced;
    bool m_countryNeeded = false;
    QByteArray m_country;
    QList<QByteArray> m_held;
    QHash<QByteArray, QByteArrayList> m_replies;
    QByteArray m_received;
    QByteArray m_pending; // command bytes before their CR
    QList<QByteArray> m_commands;
    SimVoice m_voice {[this](const QByteArray &bytes) { writeMaster(bytes); },
                      [this](const QByteArray &line) { sendLine(line); }};
};
