#pragma once

#include <numbers/numberrules.h>

#include <QString>

class CallControl;
class QWidget;

// The one way the window dials, whatever asked for it (Call, the phone book, a call back):
// the number as the user wrote it becomes what a modem on the country's line dials, so the
// phone book and the number field keep what the user wrote.
class Dialer
{
public:
    Dialer(QWidget *window, CallControl &calls);

    void setRules(const NumberRules &rules) { m_rules = rules; }
    const NumberRules &rules() const { return m_rules; }

    // Dials typed; a number that cannot be dialled is named in a message and nothing is sent,
    // and so is the modem's reply when it says the dial failed. False when nothing was dialled,
    // the dial failed, or the wait for the modem's reply was given up.
    bool dial(const QString &typed);

private:
    QWidget *m_window;
    CallControl &m_calls;
    NumberRules m_rules;
};
