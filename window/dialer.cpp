/*
 * Turns the number the user typed into what the modem dials under the current NumberRules, warning
 * and sending nothing when the rules refuse it. Otherwise it hands the number to CallControl,
 * warning with the modem's reply when the dial fails.
 */
#include "dialer.h"

#include "messages.h"

#include <modem/callcontrol.h>

#include <QCoreApplication>

Dialer::Dialer(QWidget *window, CallControl &calls)
    : m_window(window)
    , m_calls(calls)
{ }

bool Dialer::dial(const QString &typed)
{
    const NumberRules::Dialable dialable = m_rules.dialable(typed);
    if (!dialable.ok()) {
        Messages::warn(m_window, QCoreApplication::translate("Dialer", "Number not dialled"),
                       QCoreApplication::translate("Dialer", "%1 cannot be dialled from %2: %3.")
                               .arg(typed, m_rules.country(), dialable.problem));
        return false;
    }
    if (m_calls.DialNumber(dialable.number))
        return true;
    // An empty failure reply leaves nothing to name, so no warning is shown and the caller just
    // gets false.
    if (const QByteArray failure = m_calls.failure(); !failure.isEmpty())
        Messages::warn(m_window, QCoreApplication::translate("Dialer", "Number not dialled"),
                       QCoreApplication::translate("Dialer", "The modem answered %1 to %2.")
                               .arg(QString::fromLatin1(failure), dialable.number));
    return false;
}
