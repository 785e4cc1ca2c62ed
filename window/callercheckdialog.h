#pragma once

#include <remote/callercheck.h>

#include <QDialog>
#include <QString>
#include <QTimer>

#include <functional>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QWidget;

// Check caller ID...: waits for the next call, shows the lines the modem sent for it and which
// of them Varnel reads, says what that means and offers what to try. Not modal: the modem's
// bytes go on being read meanwhile. Nothing here talks to the modem; what the user asks of it
// goes out as a signal, for the window to do once this dialog's handler has returned.
class CallerCheckDialog : public QDialog
{
    Q_OBJECT
public:
    // The second RING comes a few seconds after the first; one that has not come by then
    // never will (the caller hung up, or the modem reports one RING a call).
    static constexpr int LastRingWaitMs = 30000;

    explicit CallerCheckDialog(const QString &settingsPath, QWidget *parent = nullptr);

    // Every byte the modem sends, as it arrives.
    void feed(const QByteArray &bytes);
    const CallerCheck &check() const { return m_check; }
    // Whether Detect can be offered; asked when a finding is shown.
    void setDetectable(std::function<bool()> detectable) { m_detectable = std::move(detectable); }
    void setLastRingWait(int ms) { m_lastRing.setInterval(ms); }

signals:
    // The country was saved as the modem's; the modem should be told it now.
    void modemCountryChosen(const QString &isoCode);
    // The other command set may be needed: the port chooser, which can detect it.
    void detectRequested();

private:
    void showLines();
    void showFinding();
    void setModemCountry();
    QWidget *makeCountryOffer();

    QString m_settingsPath;
    CallerCheck m_check;
    QTimer m_lastRing;
    std::function<bool()> m_detectable;
    QLabel *m_status;
    QListWidget *m_lines;
    QLabel *m_finding;
    QWidget *m_countryOffer;
    QComboBox *m_country;
    QPushButton *m_detect;
    QPushButton *m_copy;
};
