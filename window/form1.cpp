/*
 * Builds the main window, wires its buttons and lists to the phone book, the dialer, call control
 * and call screening, and drives the modem's start-up and shut-down. The modem link's batch
 * handler feeds RingScanner, which passes caller identification text to CallerId and each RING to
 * both CallerId and CallScreen. Key codes from the link go to KeypadEntry. StartUp loads the book,
 * country, speaker setting and screening rules, opens the port and sends the start-up commands in
 * order before starting the answering desk. ShutDown undoes this, and closing the window calls it.
 */
#include "form1.h"

#include "answeringdesk.h"
#include "appicon.h"
#include "callscreen.h"
#include "contactsmenu.h"
#include "emptyareaclicks.h"
#include "messages.h"
#include "openfailure.h"
#include "tonefield.h"

#include <common/settingsfile.h>
#include <share/ncidserver.h>
#include <share/ncidwatcher.h>
#include <voice/answeringsettings.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>

// The flags leave the window only a title and a close button. The RingScanner lambdas read
// m_screen when a RING comes, not when they are built, so its later creation in this list does not
// matter to them.
Form1::Form1(QWidget *parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                      | Qt::MSWindowsFixedSizeDialogHint)
    , m_link(oseriale)
    , m_calls(m_link)
    , m_keypad(*this, m_book)
    , m_callerId(*this, m_book)
    , m_rings([this](QByteArrayView text) { m_callerId.ScanCallerId(text); },
              [this] { m_callerId.ring(); m_screen->ring(); })
    , m_screen(new CallScreen(this, m_link, m_inCalls, m_recorder))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Varnel"));
    setWindowIcon(appIcon());
    ui.setupUi(this);
    ui.Book->setModel(&m_book);
    m_contacts = new ContactsMenu(ui.Book, m_book, this);
    ui.InCalls->setModel(&m_inCalls);
    // 2295 x 8520 twips: every control whole, with the margin of the left edge on the
    // right and below the last list.
    setFixedSize(153, 568);
    move(381, 23);
    // The connections come after setupUi and setModel, since they use ui's widgets and the models
    // set on them.
    connectControls();
    connectVarnelMenu();
    connectInCallsMenu();
    connectCallScreen();
    connectAnswering();
    connectSharing();

    m_link.setKeyCodeHandler([this](QChar code) { m_keypad.KeypadCode(code); });
    m_link.setBatchHandler([this](QByteArrayView text) { m_rings.scan(text); });
    // The reason is kept in m_portError before it is signalled: StartUp reads it after the
    // start-up commands and the desk's start-up to tell a port failure from an abandoned wait.
    connect(&oseriale, &SerialPort::failed, this, [this](const QString &reason) {
        m_portError = reason;
        emit portFailed(reason);
    });
    connect(&m_book, &PhoneBook::writeFailed, this, &Form1::reportBookWriteFailure);
    connect(&m_link, &ModemLink::commandRefused, this, &Form1::reportRefusedCommand);
    connect(&m_link, &ModemLink::commandSent, this, &Form1::commandSent);
    connect(&m_link, &ModemLink::lineTaken, this, &Form1::lineTaken);
    connect(&oseriale, &SerialPort::bytesReceived, this, &Form1::bytesReceived);
}

void Form1::connectControls()
{
    for (int k = 0; k < int(ui.Digit.size()); ++k)
        connect(ui.Digit[k], &QPushButton::clicked, this, [this, k] { digitClicked(k); });
    connect(ui.Clear, &QPushButton::clicked, this, [this] {
        ui.ToDial->clear();
        ui.ToName->clear();
    });

    // The screen is told the answer started before the modem command, then answerFinished on
    // success or answerFailed when the modem named a failure. With an empty failure reply it is
    // told neither.
    connect(ui.Rispuonne, &QPushButton::clicked, this, [this] {
        if (refusedForMachine())
            return;
        m_screen->answerStarted();
        if (m_calls.AnswerCall())
            return m_screen->answerFinished();
        if (const QByteArray failure = m_calls.failure(); !failure.isEmpty()) {
            m_screen->answerFailed();
            Messages::warn(this, tr("Call not answered"),
                           tr("The modem answered %1.").arg(QString::fromLatin1(failure)));
        }
    });
    connect(ui.Appicc, &QPushButton::clicked, this, [this] {
        // The machine's own exchange hangs up: a second ATH would cut into it.
        if (m_desk->isBusy())
            return m_desk->hangUp();
        // The screen hears of the hang-up only when HangUp succeeded.
        if (m_calls.HangUp())
            m_screen->hangUpFinished();
    });
    connect(ui.Call, &QPushButton::clicked, this, [this] {
        if (!refusedForMachine())
            m_dialer.dial(toDial());
    });
    // Return in a field does what the button beside it does.
    connect(ui.ToDial, &QLineEdit::returnPressed, ui.Call, &QPushButton::click);
    connect(ui.ToName, &QLineEdit::returnPressed, ui.Save, &QPushButton::click);

    connect(ui.Save, &QPushButton::clicked, this,
            [this] { m_book.AddEntry(ui.ToName->text(), ui.ToDial->text()); });
    connect(ui.DelName, &QPushButton::clicked, this, &Form1::RemoveSelected);
    connect(ui.Book, &QListView::clicked, this, &Form1::ShowEntry);
    connect(ui.Book, &QListView::doubleClicked, this, &Form1::bookDoubleClicked);
    // Clicks below the last entry act on the current entry, through the same slots as clicks on an
    // entry.
    auto *bookArea = new EmptyAreaClicks(ui.Book);
    connect(bookArea, &EmptyAreaClicks::clicked, this, &Form1::ShowEntry);
    connect(bookArea, &EmptyAreaClicks::doubleClicked, this, &Form1::bookDoubleClicked);

    connect(ui.MsgCopy, &QPushButton::clicked, this, [this] { m_keypad.copyTone(); });
    connect(ui.InCalls, &QAbstractItemView::clicked, this, &Form1::recallClicked);
    connect(new EmptyAreaClicks(ui.InCalls), &EmptyAreaClicks::clicked, this,
            &Form1::recallClicked);
}

Form1::StartResult Form1::StartUp(const QString &portName, const CommandSet &commands)
{
    // Both errors are cleared because StartUp may run again after ShutDown, and a stale
    // m_portError would turn a good start into PortFailed.
    m_startError.clear();
    m_portError.clear();
    m_book.LoadBook();
    loadCountry();
    m_recorder.speaker().setEnabled(CallerSpeaker::loadSetting(SettingsFile::path()));
    m_screen->load(m_book.filePath());
    m_link.reset();
    m_link.setCommandSet(commands);
    // The waits abandoned by an earlier ShutDown may run again.
    m_link.rearm();

    // Voice data needs more than commands and replies do: the answering machine's speed,
    // where it can work.
    QString unsound;
    // The speed depends on whether the command set is V.253.
    const qint32 speed = AnsweringSettings::load(SettingsFile::path(), &unsound)
                                 .portSpeed(commands.id == CommandSet::Id::V253);
    // A failed open returns before any command goes out, with the explanation in startError().
    if (!oseriale.open(portName, speed)) {
        m_startError = OpenFailure::explain(oseriale);
        return StartResult::PortFailed;
    }
    emit waitingForModem(portName);

    bool ready = true;
    // The loop stops at the first command or country step that fails. With three start-up commands
    // the order is command 0, the country, command 1, command 2.
    for (qsizetype i = 0; ready && i < commands.startUp.size(); ++i) {
        ready = m_link.SendCommand(commands.startUp.at(i));
        // After the reset, which would undo it, and before caller identification is on, as
        // some modems only report callers once they know the country of their line.
        if (ready && i == 0)
            ready = tellModemCountry();
    }
    if (ready) {
        // After caller identification is on, the last start-up command.
        m_desk->startUp(commands, m_book.filePath());
        // The desk's start-up may hit a port failure, which shows only through m_portError, set by
        // the failed signal's handler.
        ready = m_portError.isEmpty();
    }
    if (ready) {
        // After start-up, never delaying it: the window is shown first.
        QMetaObject::invokeMethod(this, &Form1::startSharing, Qt::QueuedConnection);
        return StartResult::Ready;
    }
    // With no port error, a false ready means the wait for the modem was given up.
    if (!m_portError.isEmpty()) {
        m_startError = tr("The modem port %1 failed: %2").arg(portName, m_portError);
        return StartResult::PortFailed;
    }
    return StartResult::Abandoned;
}

void Form1::ShutDown()
{
    // The screen finishes first, so a call still ringing is recorded as missed. abandonWaits comes
    // before the port closes, and StartUp's rearm lets those waits run again.
    m_screen->finish();
    m_share->stop();
    // m_watch exists only once StartWatching made it, hence the check.
    if (m_watch)
        m_watch->stop();
    m_link.abandonWaits();
    oseriale.close();
}

void Form1::closeEvent(QCloseEvent *event)
{
    ShutDown();
    event->accept();
}

void Form1::digitClicked(int k)
{
    // Button k shows digit (k + 1) % 10: k from 0 to 8 gives 1 to 9, and k 9 gives 0.
    ui.ToDial->setText(ui.ToDial->text() + QString::number((k + 1) % 10));
}

void Form1::ShowEntry()
{
    const QModelIndex current = ui.Book->currentIndex();
    if (!current.isValid())
        return;
    // The list row is mapped to a book slot; BookNumbers and BookNames are indexed by that slot,
    // not by the row.
    const int slot = m_book.slotAt(current.row());
    setToDial(m_book.BookNumbers(slot));
    setToName(m_book.BookNames(slot));
}

void Form1::bookDoubleClicked()
{
    // Checked here so that no dial starts when no entry is current, since ShowEntry alone would
    // return silently and the dial would use whatever the field held.
    if (!ui.Book->currentIndex().isValid())
        return;
    ShowEntry();
    // Watching a server, there is no modem to dial with; the answering machine may hold the line.
    if (ui.Call->isEnabled() && !refusedForMachine())
        m_dialer.dial(toDial());
}

void Form1::RemoveSelected()
{
    QList<int> rows;
    // Rows are passed to RemoveRows in the order the selection model gives them, unsorted.
    const QModelIndexList selected = ui.Book->selectionModel()->selectedIndexes();
    for (const QModelIndex &index : selected)
        rows << index.row();
    m_book.RemoveRows(rows);
}

void Form1::recallClicked()
{
    const QModelIndex current = ui.InCalls->currentIndex();
    // An InCalls row maps straight to the call listed at that row.
    if (current.isValid())
        m_callerId.RecallCaller(m_inCalls.call(current.row()));
}

void Form1::reportBookWriteFailure(const QString &filePath, const QString &reason)
{
    // Not modal: a remote "#" saves in the middle of a call, and the modem's bytes must
    // go on being read while the message is up.
    Messages::warn(this, tr("Phone book not saved"),
                   tr("The phone book could not be written to %1:\n%2\n\n"
                      "The file keeps its earlier contents; the change stays in the list "
                      "until Varnel is closed.")
                           .arg(QDir::toNativeSeparators(filePath), reason));
}

void Form1::reportRefusedCommand(const QByteArray &command)
{
    // waitDepth() gives the number of commands still waiting for their replies, shown in the
    // message.
    Messages::warn(this, tr("Command not sent"),
                   tr("%1 was not sent to the modem: %2 commands sent before it are each still "
                      "waiting for their own reply.\n\nWait until they are answered; if the "
                      "modem has stopped answering, close Varnel and check it.")
                           .arg(QString::fromLatin1(command))
                           .arg(m_link.waitDepth()));
}

QString Form1::toDial() const { return ui.ToDial->text(); }
void Form1::setToDial(const QString &text) { ui.ToDial->setText(text); }
QString Form1::toName() const { return ui.ToName->text(); }
void Form1::setToName(const QString &text) { ui.ToName->setText(text); }
QString Form1::special() const { return ui.Special->text(); }
void Form1::setSpecial(const QString &text) { ui.Special->setText(text); }
void Form1::appendSpecial(const QString &text) { ui.Special->append(text); }
void Form1::chopSpecial(qsizetype count) { ui.Special->chop(count); }
bool Form1::alpha() const { return ui.Alpha->isChecked(); }
void Form1::setAlpha(bool checked) { ui.Alpha->setChecked(checked); }

// A caller's number goes to the call screen, which decides on it and lists it; the window does not
// add it to InCalls itself.
void Form1::addInboundCall(const InboundCall &call) { m_screen->numberLine(call); }
void Form1::updateInboundCall(const InboundCall &call) { m_screen->callerUpdated(call); }
