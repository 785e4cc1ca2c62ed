#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

class ModemSimulator;

// Turns a ModemSimulator into a modem on a telephone line for the demo: replies come after
// a modem's short delay, calls ring now and then with caller identification, and the caller
// of an answered call types an entry for the phone book (see DemoScript).
class DemoModem : public QObject
{
    Q_OBJECT
public:
    struct Timing
    {
        int firstRingMs = 3000; // after caller identification is switched on
        // From the end of one call (answered and hung up, or given up after its rings) to the
        // start of the next, on average; each wait varies by a quarter either way.
        int ringEveryMs = 45000;
        // Scales the reply delay, the rings of one call and the caller's key presses:
        // 1 is a person on a real line, tests use a small fraction.
        double pace = 1.0;
    };

    // Takes over the modem's answer to ATA, which connects only while a call rings: give the
    // modem its command set first, as setting one replaces the reply table.
    explicit DemoModem(ModemSimulator &modem, Timing timing, QObject *parent = nullptr);

    // The next caller rings now, instead of after the wait, ending a call still ringing
    // unanswered. While the line is off hook the caller finds it busy and tries later.
    void ringNow();

signals:
    void rang(const QByteArray &number);
    void remoteCallerDone();

private:
    void commandReceived(const QByteArray &command);
    void startCall();
    void ringAgain();
    void endCall();
    void offHook();
    void setRinging(bool ringing);
    void pressNextKey();
    void scheduleNextCall(int ms);
    int paced(int ms) const;

    ModemSimulator &m_modem;
    Timing m_timing;
    QTimer m_callTimer; // the next call
    QTimer m_ringTimer; // the next RING of a call ringing now
    QTimer m_keyTimer; // the remote caller's next key
    int m_nextCaller = 0;
    QByteArray m_callerNumber; // of the call ringing now
    bool m_leavesMessage = false; // the caller ringing now speaks to an answering machine
    int m_ringsLeft = 0;
    int m_nextKey = 0;
    bool m_callerIdOn = false;
    bool m_offHook = false;
    bool m_dropped = false; // off hook after ATH1 cut the caller off: nobody on the line
    bool m_voiceLine = false;
};
