#pragma once

#include "callrecorder.h"
#include "dialer.h"
#include "form1ui.h"

#include <modem/callcontrol.h>
#include <modem/modemlink.h>
#include <modem/modemtrace.h>
#include <modem/serialport.h>
#include <phonebook/phonebook.h>
#include <remote/callerid.h>
#include <remote/fields.h>
#include <remote/inboundcalls.h>
#include <remote/keypadentry.h>
#include <remote/ringscanner.h>
#include <screening/screeningrule.h>
#include <share/ncidline.h>

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

class AnsweringDesk;
class AnsweringMachineDialog;
class CallerCheckDialog;
class CallScreen;
class ContactsMenu;
class HistoryWindow;
class NcidWatcher;
class NcidServer;
class ScreeningDialog;
class ShareDialog;
class VarnelMenu;

// The one window: its controls are the fields the modem side reads and writes, and its
// buttons start the modem commands. Opening it starts the modem; closing it ends the program.
class Form1 : public QWidget, public Fields
{
    Q_OBJECT
public:
    enum class StartResult {
        Ready, // the modem answered both start-up commands
        PortFailed, // the port could not be opened or written: see startError()
        Abandoned, // the program was told to end while waiting for the modem
    };

    explicit Form1(QWidget *parent = nullptr);

    // Loads the phone book, opens the port and brings the modem into its ready state.
    // Returns once the modem has answered, or the wait was given up. Also starts again after
    // ShutDown.
    StartResult StartUp(const QString &portName, const CommandSet &commands = CommandSet::hash());
    QString startError() const { return m_startError; }
    // Closes the port and unwinds every wait still running.
    void ShutDown();
    // Instead of StartUp: no modem, the calls of the NCID server at host listed as they come.
    // Dialling and answering are disabled.
    void StartWatching(const QString &host, quint16 port);
    // The client of StartWatching; null without one.
    NcidWatcher *watchClient() const { return m_watch; }

    PhoneBook &phoneBook() { return m_book; }
    ModemLink &modemLink() { return m_link; }
    SerialPort &serialPort() { return oseriale; }
    // Every byte exchanged on the modem port goes to trace as well.
    void traceTo(ModemTrace &trace) const { trace.attach(oseriale); }
    // The calls listed in InCalls, newest first.
    InboundCalls &inboundCalls() { return m_inCalls; }
    // Desktop notifications of inbound calls, on unless --no-notify.
    void setNotifications(bool on) { m_recorder.notifier().setEnabled(on); }
    // The answering machine's messages: added() when one is kept, and how many are unheard.
    MessageBox &messageBox() { return m_recorder.messages(); }
    // Says each announced caller when [CallerId] speak is on.
    CallerSpeaker &callerSpeaker() { return m_recorder.speaker(); }
    // The call history window, opened if it is not.
    HistoryWindow *showHistory();
    // The screening rules and mode, opened if they are not.
    ScreeningDialog *showScreening();
    // The answering machine's settings and greeting, opened if they are not.
    AnsweringMachineDialog *showAnsweringMachine();
    // The answering machine bound to the calls.
    AnsweringDesk &answeringDesk() { return *m_desk; }
    // Check caller ID..., opened if it is not.
    CallerCheckDialog *showCallerCheck();
    // Share calls..., opened if it is not.
    ShareDialog *showShare();
    // Serves the calls to NCID clients while [Network] share is not off.
    NcidServer &shareServer() { return *m_share; }
    // What screening decides for each call, and the call's life until its outcome.
    CallScreen &callScreen() { return *m_screen; }
    // The menu of the actions without a button of their own.
    VarnelMenu &varnelMenu() { return *m_varnelMenu; }

    // Fields
    QString toDial() const override;
    void setToDial(const QString &text) override;
    QString toName() const override;
    void setToName(const QString &text) override;
    QString special() const override;
    void setSpecial(const QString &text) override;
    void appendSpecial(const QString &text) override;
    void chopSpecial(qsizetype count) override;
    bool alpha() const override;
    void setAlpha(bool checked) override;
    void addInboundCall(const InboundCall &call) override;
    void updateInboundCall(const InboundCall &call) override;

signals:
    // The serial device failed after start-up; the program cannot go on.
    void portFailed(const QString &reason);
    // The user asked for another port; whoever started the window chooses it. Until someone
    // is connected, the menu does not offer it.
    void choosePortRequested();
    // The answering machine's settings were saved: the next call takes them.
    void answeringSettingsSaved();
    // StartUp opened the port and now waits for the modem's replies.
    void waitingForModem(const QString &portName);
    // What the modem link does, for whoever shows a start-up that waits: a command went out,
    // a wait took a line (awaited: the line ended it), and bytes came from the modem.
    void commandSent(const QByteArray &command);
    void lineTaken(const QByteArray &line, bool awaited);
    void bytesReceived(const QByteArray &bytes);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void connectControls();
    void digitClicked(int k);
    void ShowEntry();
    void bookDoubleClicked();
    void RemoveSelected();
    void recallClicked();
    // In form1history.cpp.
    void connectInCallsMenu();
    void connectCallScreen();
    void reportBookWriteFailure(const QString &filePath, const QString &reason);
    void reportRefusedCommand(const QByteArray &command);
    // In form1screening.cpp.
    void screenCaller(const InboundCall &call, ScreeningRule::Action action);
    // In form1answering.cpp.
    void connectAnswering();
    // The answering machine has the line: says so, non-modally, and true.
    bool refusedForMachine();
    void showAnsweringStrip(bool recording);
    // In form1share.cpp.
    void connectSharing();
    // Starts serving as [Network] says now, or stops.
    void startSharing();
    void reportShareFailure(const QString &reason);
    // In form1ncid.cpp.
    enum class WatchedCall { Log, Live, HungUp };
    void watchedCall(const NcidLine::Call &line, WatchedCall kind);
    void showWatchState(const QString &text, bool connected);
    // In form1country.cpp.
    void loadCountry();
    // Tells the modem the country of [General] modemCountry, if set; false only when the
    // wait was given up.
    bool tellModemCountry();
    // In form1callercheck.cpp: the modem is told isoCode, once the handler that chose it has
    // returned.
    void modemCountryChosen(const QString &isoCode);
    // In form1menu.cpp.
    void connectVarnelMenu();
    void showAbout();
    void setSpeakCallers(bool on);

    Form1Ui ui;
    SerialPort oseriale;
    ModemLink m_link;
    CallControl m_calls;
    Dialer m_dialer {this, m_calls};
    PhoneBook m_book;
    InboundCalls m_inCalls;
    KeypadEntry m_keypad;
    CallerId m_callerId;
    RingScanner m_rings;
    CallRecorder m_recorder {this};
    CallScreen *m_screen = nullptr;
    ContactsMenu *m_contacts = nullptr;
    VarnelMenu *m_varnelMenu = nullptr;
    QPointer<HistoryWindow> m_history;
    QPointer<ScreeningDialog> m_screening;
    NcidServer *m_share = nullptr;
    QPointer<ShareDialog> m_shareDialog;
    QSet<QString> m_shareReported; // what kept the calls from being shared, told once each
    QPointer<AnsweringMachineDialog> m_answering;
    NcidWatcher *m_watch = nullptr;
    QString m_watchedServer; // "host:port" as the window names it
    bool m_watchConnected = false;
    QHash<QString, int> m_watchListed; // calls listed, by minute and number
    QHash<QString, int> m_watchLogSeen; // the same, of the history sent at this connect
    AnsweringDesk *m_desk = nullptr;
    QWidget *m_answeringStrip = nullptr; // over the Answer button while a message records
    QString m_startError;
    QString m_portError;
    QString m_modemCountry;
    // How numbers are shown for the country loaded: the history window is opened later.
    InboundCall::NumberShown m_numberShown;
};
