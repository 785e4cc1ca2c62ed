#include "varnelmenu.h"

#include "appicon.h"

#include <QContextMenuEvent>
#include <QShortcut>
#include <QSystemTrayIcon>
#include <QWidget>

VarnelMenu::VarnelMenu(QWidget *window)
    : QObject(window)
    , m_window(window)
{
    // A right-click on a control that has no menu of its own, or on no control at all, and the
    // Menu key at a button, reach the window.
    window->installEventFilter(this);
    auto *f10 = new QShortcut(QKeySequence(Qt::Key_F10), window);
    connect(f10, &QShortcut::activated, this, [this] { popup(placeForKeyboard()); });
}

VarnelMenu::~VarnelMenu()
{
    // Before the menu it shows.
    delete m_tray;
}

void VarnelMenu::setUpTray()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_trayMenu = std::make_unique<QMenu>();
    m_trayMenu->setObjectName(QStringLiteral("VarnelMenu"));
    // Filled as it opens, so "Choose port..." says what it can do now.
    connect(m_trayMenu.get(), &QMenu::aboutToShow, this, [this] {
        m_trayMenu->clear();
        fill(m_trayMenu.get());
    });
    fill(m_trayMenu.get());
    m_tray = new QSystemTrayIcon(appIcon(), this);
    m_tray->setToolTip(QStringLiteral("Varnel"));
    m_tray->setContextMenu(m_trayMenu.get());
    connect(m_tray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    toggleWindow();
            });
    if (m_window->isVisible())
        m_tray->show();
}

QMenu *VarnelMenu::popup(const QPoint &globalPos, const Extra &extra)
{
    // The Menu key can arrive twice, as a key and as the platform's menu request.
    if (m_open && m_open->isVisible())
        return m_open;
    auto *menu = new QMenu(m_window);
    menu->setObjectName(QStringLiteral("VarnelMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setToolTipsVisible(true);
    if (extra) {
        extra(menu);
        menu->addSeparator();
    }
    fill(menu);
    m_open = menu;
    menu->popup(globalPos);
    return menu;
}

void VarnelMenu::fill(QMenu *menu)
{
    const auto add = [this, menu](const char *name, const QString &text,
                                  void (VarnelMenu::*signal)()) {
        QAction *action = menu->addAction(text);
        action->setObjectName(QLatin1StringView(name));
        connect(action, &QAction::triggered, this, signal, Qt::QueuedConnection);
        return action;
    };
    add("History", tr("Call history..."), &VarnelMenu::historyRequested);
    add("Screening", tr("Screening..."), &VarnelMenu::screeningRequested);
    QAction *answering = add("AnsweringMachine", tr("Answering machine..."),
                             &VarnelMenu::answeringMachineRequested);
    QAction *check =
            add("CallerCheck", tr("Check caller ID..."), &VarnelMenu::callerCheckRequested);
    add("Share", tr("Share calls..."), &VarnelMenu::shareRequested);
    addSpeakCallers(menu);
    menu->addSeparator();
    add("Import", tr("Import contacts..."), &VarnelMenu::importRequested);
    add("Export", tr("Export contacts..."), &VarnelMenu::exportRequested);
    menu->addSeparator();
    QAction *port = add("ChoosePort", tr("Choose port..."), &VarnelMenu::choosePortRequested);
    port->setEnabled(!m_portChoosable || m_portChoosable());
    if (!m_modemAbsent.isEmpty()) {
        for (QAction *action : {answering, check, port}) {
            action->setEnabled(false);
            action->setToolTip(m_modemAbsent);
            action->setStatusTip(m_modemAbsent);
        }
    }
    menu->addSeparator();
    add("About", tr("About"), &VarnelMenu::aboutRequested);
}

void VarnelMenu::addSpeakCallers(QMenu *menu)
{
    QAction *speak = menu->addAction(tr("Speak callers"));
    speak->setObjectName(QStringLiteral("SpeakCallers"));
    speak->setCheckable(true);
    speak->setChecked(m_speaking && m_speaking());
    const QString unavailable = m_speakingUnavailable ? m_speakingUnavailable() : QString();
    // Left on when it was on: the setting holds for the day an engine is installed.
    speak->setEnabled(unavailable.isEmpty());
    const QString why = unavailable.isEmpty() ? tr("Say the name or number of each caller aloud")
                                              : unavailable;
    speak->setToolTip(why);
    speak->setStatusTip(why);
    connect(speak, &QAction::toggled, this, &VarnelMenu::speakCallersToggled, Qt::QueuedConnection);
}

void VarnelMenu::toggleWindow()
{
    if (m_window->isVisible() && !m_window->isMinimized()) {
        m_window->hide();
        return;
    }
    m_window->showNormal();
    m_window->raise();
    m_window->activateWindow();
}

void VarnelMenu::watchKeyboardMenu(QWidget *control) { control->installEventFilter(this); }

bool VarnelMenu::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ContextMenu: {
        const auto *menuEvent = static_cast<QContextMenuEvent *>(event);
        // A watched list keeps its own menu for the mouse.
        if (watched != m_window && menuEvent->reason() != QContextMenuEvent::Keyboard)
            return false;
        popup(menuEvent->reason() == QContextMenuEvent::Keyboard ? placeForKeyboard()
                                                                 : menuEvent->globalPos());
        return true;
    }
    case QEvent::Paint:
        // Asking the desktop for its tray takes a round trip to it, or a bus call: once the
        // window's first frame is painted, not before it.
        if (!m_trayAsked && watched == m_window) {
            m_trayAsked = true;
            QMetaObject::invokeMethod(this, &VarnelMenu::setUpTray, Qt::QueuedConnection);
        }
        return false;
    case QEvent::Show:
        // Only once the window is up: before, the modem is not ready and the tray could
        // show a window that cannot call.
        if (m_tray && watched == m_window)
            m_tray->show();
        return false;
    case QEvent::Close:
        if (m_tray && watched == m_window)
            m_tray->hide();
        return false;
    default:
        return false;
    }
}

QPoint VarnelMenu::placeForKeyboard() const
{
    const QWidget *focus = m_window->focusWidget();
    if (focus && focus->isVisible())
        return focus->mapToGlobal(QPoint(0, focus->height()));
    return m_window->mapToGlobal(QPoint(0, 0));
}
