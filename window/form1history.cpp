// The window's part in the call history: what becomes of a listed call beyond its entry in
// InCalls, the context menu of InCalls, the history window and the count of unheard
// messages in the tooltips of InCalls.

#include "form1.h"
#include "callscreen.h"
#include "historywindow.h"
#include "incallsmenu.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTableView>

void Form1::connectInCallsMenu()
{
    auto *menu = new InCallsMenu(ui.InCalls, m_varnelMenu);
    const auto callAt = [this](const QModelIndex &index) -> const InboundCall & {
        return m_inCalls.call(index.row());
    };
    connect(menu, &InCallsMenu::callBackRequested, this, [this, callAt](const QModelIndex &index) {
        if (!callAt(index).hasNumber())
            return;
        m_callerId.RecallCaller(callAt(index));
        // The dial waits for the modem's reply in a loop of its own, and the menu that asked
        // is deleted as it closes: it must not be on the stack during the wait.
        QMetaObject::invokeMethod(
                this, [this, number = toDial()] { m_dialer.dial(number); },
                Qt::QueuedConnection);
    });
    connect(menu, &InCallsMenu::copyNumberRequested, this, [callAt](const QModelIndex &index) {
        if (callAt(index).hasNumber())
            QGuiApplication::clipboard()->setText(callAt(index).number);
    });
    connect(menu, &InCallsMenu::addToBookRequested, this, [this, callAt](const QModelIndex &index) {
        if (!callAt(index).hasNumber())
            return;
        m_callerId.RecallCaller(callAt(index));
        // A caller the book does not know may have a name from the network to start from.
        if (toName().isEmpty())
            setToName(callAt(index).networkName);
        ui.ToName->setFocus(Qt::OtherFocusReason);
        ui.ToName->selectAll();
    });
    connect(menu, &InCallsMenu::historyRequested, this, &Form1::showHistory);
    connect(menu, &InCallsMenu::screenRequested, this,
            [this](const InboundCall &call, ScreeningRule::Action action) {
                // Block asks first: its question runs a loop of its own, which must not
                // run inside the menu that is deleted as it closes.
                QMetaObject::invokeMethod(
                        this, [this, call, action] { screenCaller(call, action); },
                        Qt::QueuedConnection);
            });
}

HistoryWindow *Form1::showHistory()
{
    if (!m_history) {
        m_history = new HistoryWindow(m_book, m_recorder.file(), this);
        m_history->model().setNumberShown(m_numberShown);
        m_history->setMessageBox(&m_recorder.messages());
        connect(m_history, &HistoryWindow::recallRequested, this,
                [this](const QString &number, const QString &name) {
                    setToDial(number);
                    setToName(name);
                });
    }
    m_history->show();
    m_history->raise();
    m_history->activateWindow();
    return m_history;
}

void Form1::connectCallScreen()
{
    const auto showUnheard = [this, help = ui.InCalls->toolTip()] {
        const QString line = MessageBox::unheardText(m_recorder.messages().unheardCount());
        m_inCalls.setMessagesLine(line);
        // Below the entries too, where no entry's own tooltip is shown.
        ui.InCalls->setToolTip(line.isEmpty() ? help : help + u'\n' + line);
    };
    showUnheard();
    connect(&m_recorder.messages(), &MessageBox::changed, this, showUnheard);
    connect(m_screen, &CallScreen::recorded, this, [this](const CallsFile::Call &line) {
        if (m_history)
            m_history->model().addCall(line);
    });
}
