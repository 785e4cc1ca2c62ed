#pragma once

#include <history/callhistorymodel.h>

#include <QWidget>

class MessageBox;
class PhoneBook;
class SoundPlayer;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

// The whole call history, calls.csv, newest call first: a filter by text and one by
// outcome, the calls per number,
// a double-click to put a caller into the main window's fields, and export to CSV. The
// messages left in calls are played, deleted and saved here; nothing here talks to the modem,
// and nothing waits in a loop of its own, so the modem is served while it is open.
// Holds the file in memory only while it is open; closing it frees the list.
class HistoryWindow : public QWidget
{
    Q_OBJECT
public:
    HistoryWindow(const PhoneBook &book, const CallsFile &file, QWidget *parent = nullptr);

    CallHistoryModel &model() { return m_model; }
    // Where the messages of the calls are; without one, no message is offered. The box must
    // outlive the window.
    void setMessageBox(MessageBox *messages);
    SoundPlayer &player() { return *m_player; }

signals:
    // A call was double-clicked: number and the name shown for it.
    void recallRequested(const QString &number, const QString &name);

private:
    void setUpTable();
    void exportShown();
    void updateStatus();
    void setUpMessageButtons();
    void updateMessageButtons();
    // The message of the current row; empty when it has none.
    QString currentMessage() const;
    void playOrStop();
    void deleteMessage();
    void saveMessage();

    CallHistoryModel m_model;
    QLineEdit *m_filter = nullptr;
    QComboBox *m_outcome = nullptr;
    QTableView *m_table = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_export = nullptr;
    QPushButton *m_play = nullptr;
    QPushButton *m_deleteMessage = nullptr;
    QPushButton *m_saveMessage = nullptr;
    SoundPlayer *m_player = nullptr;
    MessageBox *m_messages = nullptr;
    QString m_playing; // the message being played
    QString m_notice; // what became of the last message action, shown in the status line
    QString m_readError;
};
