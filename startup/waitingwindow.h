#pragma once

#include <modem/commandset.h>

#include <QByteArray>
#include <QDialog>
#include <QString>

#include <optional>

class QLabel;
class QPushButton;

// Shown while the modem has not answered the start-up, so a start from the menu is never
// invisible: which port, the command waited on, the last line the modem sent, and why it
// may be stuck. Also shows why a port could not be opened, then with Retry and with Quit as
// the default button. Quit, Escape and closing it end the program.
class WaitingWindow : public QDialog
{
    Q_OBJECT
public:
    explicit WaitingWindow(QWidget *parent = nullptr);

    // Starts over for a start-up on portName: nothing sent, nothing received.
    void waitOn(const QString &portName);
    void setCommand(const QByteArray &command);
    void setLastLine(const QByteArray &line);
    // Why the modem may not answer, or what was found about it; empty hides it.
    void setNote(const QString &text);
    // The port could not be opened: the reason instead of the command and reply.
    void showFailure(const QString &text);
    // The modem refused a command of the set in use: one click to start again on the other
    // set. Nothing hides the offer.
    void offerCommandSet(std::optional<CommandSet::Id> id);

    QString portName() const { return m_portName; }
    QString note() const;

signals:
    void chooseRequested();
    void retryRequested();
    void commandSetRequested(CommandSet::Id id);
    // Quit, Escape or the window closed.
    void quitRequested();

protected:
    bool event(QEvent *event) override;
    void reject() override;

private:
    void setDefaultButton(QPushButton *button);

    QString m_portName;
    QLabel *m_heading;
    QLabel *m_command;
    QLabel *m_lastLine;
    QLabel *m_note;
    QPushButton *m_choose;
    QPushButton *m_retry;
    QPushButton *m_switch;
    QPushButton *m_quit;
    std::optional<CommandSet::Id> m_offered;
};
