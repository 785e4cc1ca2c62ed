// The window's part in the user's country: which rules numbers follow when they are dialled,
// matched and shown, and the country the modem is told at start-up.

#include "form1.h"
#include "historywindow.h"

#include <common/console.h>
#include <common/settingsfile.h>
#include <numbers/countrysettings.h>
#include <numbers/t35.h>

#include <QLocale>

void Form1::loadCountry()
{
    QString problem;
    const CountrySettings settings =
            CountrySettings::load(SettingsFile::path(), QLocale::system(), &problem);
    if (!problem.isEmpty())
        Console::error(problem);
    const NumberRules rules(settings.country);
    m_dialer.setRules(rules);
    if (settings.matching == CountrySettings::Matching::Number)
        m_book.setCallerKey([rules](QStringView number) { return rules.matchKey(number); });
    else
        m_book.setCallerKey({});
    m_modemCountry = settings.modemCountry;
    m_numberShown = [rules](const QString &received) { return rules.shown(received); };
    m_inCalls.setNumberShown(m_numberShown);
    m_recorder.notifier().setNumberShown(m_numberShown);
    if (m_history)
        m_history->model().setNumberShown(m_numberShown);
}

bool Form1::tellModemCountry()
{
    if (m_modemCountry.isEmpty())
        return true;
    const Exchange exchange {"AT+GCI=" + T35::hexCodeFor(m_modemCountry), {"OK", "ERROR"}};
    bool refused = false;
    // Only the line that ends this wait, not one of a command sent inside it.
    const int depth = m_link.waitDepth() + 1;
    const auto connection = connect(&m_link, &ModemLink::lineTaken, this,
                                    [this, depth, &refused](const QByteArray &line, bool awaited) {
                                        if (awaited && m_link.waitDepth() == depth)
                                            refused = line.compare("ERROR", Qt::CaseInsensitive) == 0;
                                    });
    const bool answered = m_link.SendCommand(exchange);
    disconnect(connection);
    // Many modems take no other country than the one they were made for; they still work
    // where that is the user's.
    if (answered && refused)
        Console::error(tr("The modem refused %1: it keeps the country it is set for, and may "
                          "report no caller ID on this line.")
                               .arg(QString::fromLatin1(exchange.command)));
    return answered;
}
