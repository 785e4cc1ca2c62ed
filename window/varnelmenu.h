#pragma once

#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QPointer>

#include <functional>
#include <memory>

class QSystemTrayIcon;
class QWidget;

// The Varnel menu: the window's actions that have no button of their own (the call history,
// screening, the answering machine, the caller ID check, speaking callers, contacts in and out, the
// port, About). The window's layout leaves no room for a menu bar, so it opens on a right-click
// where no control takes the click, on F10 anywhere in the window, on the Menu key at a button or a
// list, and from a tray icon where the desktop has a tray. Each action reaches its signal through
// the event loop, after the menu has gone: what it starts may wait for the modem or run a dialog,
// and the menu, deleted as it closes, must not be on the stack meanwhile.
class VarnelMenu : public QObject
{
    Q_OBJECT
public:
    // Puts actions of the place the menu is opened from at its top.
    using Extra = std::function<void(QMenu *menu)>;

    // Watches window for the clicks and keys that open the menu; the tray icon shows while
    // window does.
    explicit VarnelMenu(QWidget *window);
    ~VarnelMenu() override;

    // Opens the menu at globalPos, unless it is open already; returns the menu open.
    QMenu *popup(const QPoint &globalPos, const Extra &extra = {});
    // Null where the desktop has no tray, and until the window's first frame is painted.
    QSystemTrayIcon *trayIcon() const { return m_tray; }
    // Shows the window, or hides it when it is shown: a click on the tray icon.
    void toggleWindow();
    // The Menu key at control opens this menu rather than the control's own.
    void watchKeyboardMenu(QWidget *control);
    // Whether "Choose port..." can be offered; asked each time the menu opens.
    void setPortChoosable(std::function<bool()> choosable)
    {
        m_portChoosable = std::move(choosable);
    }
    // There is no modem: the actions that need one are disabled, with why as their tooltip.
    void setModemAbsent(const QString &why) { m_modemAbsent = why; }
    // Whether callers are spoken, and why they cannot be (empty when they can); asked each
    // time the menu opens.
    void setSpeaking(std::function<bool()> speaking, std::function<QString()> unavailable)
    {
        m_speaking = std::move(speaking);
        m_speakingUnavailable = std::move(unavailable);
    }

signals:
    void historyRequested();
    void screeningRequested();
    void answeringMachineRequested();
    void callerCheckRequested();
    void shareRequested();
    void speakCallersToggled(bool on);
    void importRequested();
    void exportRequested();
    void choosePortRequested();
    void aboutRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setUpTray();
    void fill(QMenu *menu);
    void addSpeakCallers(QMenu *menu);
    // Below the control with the focus, or the window's top left.
    QPoint placeForKeyboard() const;

    QWidget *m_window;
    QPointer<QMenu> m_open; // the popup open now, if any
    QSystemTrayIcon *m_tray = nullptr;
    bool m_trayAsked = false;
    std::unique_ptr<QMenu> m_trayMenu; // a tray menu has no parent window
    std::function<bool()> m_portChoosable;
    QString m_modemAbsent;
    std::function<bool()> m_speaking;
    std::function<QString()> m_speakingUnavailable;
};
