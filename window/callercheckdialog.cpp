/*
 * Waits for one call and reports how its caller ID came through. Each byte the modem sends goes
 * through feed() into a CallerCheck, which sorts the lines it reads; showLines() draws them and
 * showFinding() says what they mean and offers what to try. A single-shot timer, started at the
 * first RING, ends the check when no second RING follows within LastRingWaitMs. Setting the
 * modem's country and Detect only save or emit signals; nothing here sends to the modem.
 */
#include "callercheckdialog.h"

#include "messages.h"

#include <numbers/countrysettings.h>
#include <numbers/t35.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The prefix shown before each line: a check mark for what was understood, a question mark for
// caller ID in an unread form, and three spaces otherwise so that all texts line up.
QString mark(CallerCheck::Kind kind)
{
    switch (kind) {
    case CallerCheck::Kind::Ring:
    case CallerCheck::Kind::CallerId:
        return QStringLiteral("\u2714 ");
    case CallerCheck::Kind::Unread:
        return QStringLiteral("? ");
    default:
        return QStringLiteral("   ");
    }
}

// The tooltip of each line; Other, and any kind the switch does not name, falls through to "Not
// understood".
QString explained(CallerCheck::Kind kind)
{
    switch (kind) {
    case CallerCheck::Kind::Ring:
        return CallerCheckDialog::tr("A ring: understood");
    case CallerCheck::Kind::CallerId:
        return CallerCheckDialog::tr("Caller ID: understood");
    case CallerCheck::Kind::Reply:
        return CallerCheckDialog::tr("The modem's own reply");
    case CallerCheck::Kind::Unread:
        return CallerCheckDialog::tr("Looks like caller ID, in a form Varnel does not read");
    case CallerCheck::Kind::Other:
        break;
    }
    return CallerCheckDialog::tr("Not understood");
}

} // namespace

CallerCheckDialog::CallerCheckDialog(const QString &settingsPath, QWidget *parent)
    : QDialog(parent)
    , m_settingsPath(settingsPath)
    , m_status(new QLabel(this))
    , m_lines(new QListWidget(this))
    , m_finding(new QLabel(this))
    , m_detect(new QPushButton(tr("&Detect..."), this))
    , m_copy(new QPushButton(tr("&Copy lines"), this))
{
    setObjectName(QStringLiteral("CallerCheck"));
    setWindowTitle(Messages::windowTitle(tr("Check caller ID")));
    setModal(false);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setWordWrap(true);
    m_lines->setObjectName(QStringLiteral("lines"));
    m_finding->setObjectName(QStringLiteral("finding"));
    m_finding->setWordWrap(true);
    m_finding->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_detect->setObjectName(QStringLiteral("detect"));
    m_detect->setToolTip(tr("Opens the port chooser, whose Detect asks the modem which command "
                            "set it speaks."));
    m_copy->setObjectName(QStringLiteral("copy"));
    m_copy->setToolTip(tr("Copies the lines as received, for a report."));
    m_copy->setEnabled(false);
    // Needs m_settingsPath, which the initializer list has already set; it also sets m_country.
    m_countryOffer = makeCountryOffer();

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->addButton(m_copy, QDialogButtonBox::ActionRole);
    buttons->addButton(m_detect, QDialogButtonBox::ActionRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_detect, &QPushButton::clicked, this, &CallerCheckDialog::detectRequested);
    connect(m_copy, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(m_check.report()); });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    layout->addWidget(m_lines, 1);
    layout->addWidget(m_finding);
    layout->addWidget(m_countryOffer);
    layout->addWidget(buttons);
    resize(440, 360);

    // When this fires, the check is stopped and its finding shown as it stands, so a call with
    // only one RING still ends the wait.
    m_lastRing.setSingleShot(true);
    m_lastRing.setInterval(LastRingWaitMs);
    connect(&m_lastRing, &QTimer::timeout, this, [this] {
        m_check.stop();
        showFinding();
    });
    // Before any byte arrives this shows the waiting text and hides the country offer and Detect.
    showFinding();
}

QWidget *CallerCheckDialog::makeCountryOffer()
{
    auto *offer = new QWidget(this);
    offer->setObjectName(QStringLiteral("countryOffer"));
    m_country = new QComboBox(offer);
    m_country->setObjectName(QStringLiteral("modemCountry"));
    // Only countries a modem can be told.
    for (const auto &[name, code] : CountrySettings::namedCountries()) {
        if (!T35::hexCodeFor(code).isEmpty())
            m_country->addItem(name, code);
    }
    QString problem;
    const CountrySettings current =
            CountrySettings::load(m_settingsPath, QLocale::system(), &problem);
    // findData gives -1 when the saved country is not among those listed, and the first country is
    // then shown.
    m_country->setCurrentIndex(std::max(0, m_country->findData(current.country)));

    auto *set = new QPushButton(tr("&Tell the modem"), offer);
    set->setObjectName(QStringLiteral("setModemCountry"));
    set->setToolTip(tr("Saved, and sent with AT+GCI now and at every start."));
    connect(set, &QPushButton::clicked, this, &CallerCheckDialog::setModemCountry);

    auto *layout = new QHBoxLayout(offer);
    layout->setContentsMargins({});
    layout->addWidget(new QLabel(tr("Modem's country:"), offer));
    layout->addWidget(m_country, 1);
    layout->addWidget(set);
    return offer;
}

// Compares the check before and after the bytes so that only real changes redraw the dialog. For
// example, when the first RING arrives, hasRung turns true: the timer starts and the status
// becomes "Waiting for the second ring". Later lines redraw only the list, until the check ends
// and both are redrawn. Bytes that come after the end are ignored.
void CallerCheckDialog::feed(const QByteArray &bytes)
{
    if (m_check.isOver())
        return;
    const bool rang = m_check.hasRung();
    const qsizetype lines = m_check.lines().size();
    m_check.feed(bytes);
    if (!rang && m_check.hasRung())
        m_lastRing.start();
    if (m_check.isOver())
        m_lastRing.stop();
    if (m_check.lines().size() != lines || m_check.isOver())
        showLines();
    if (rang != m_check.hasRung() || m_check.isOver())
        showFinding();
}

void CallerCheckDialog::showLines()
{
    // Lines before the first RING slide out as newer come, so the list is filled anew.
    m_lines->clear();
    for (const CallerCheck::Line &line : m_check.lines()) {
        auto *item = new QListWidgetItem(mark(line.kind) + CallerCheck::shown(line.text), m_lines);
        item->setToolTip(explained(line.kind));
        item->setData(Qt::UserRole, line.understood());
    }
    if (m_check.linesLeftOut() > 0)
        new QListWidgetItem(tr("(%n more lines left out)", nullptr, int(m_check.linesLeftOut())),
                            m_lines);
    // Copy stays disabled until there is at least one line to report.
    m_copy->setEnabled(!m_check.lines().isEmpty());
}

void CallerCheckDialog::showFinding()
{
    const CallerCheck::Finding finding = m_check.finding();
    // Both are hidden first; only the no-caller-ID finding shows them again.
    m_countryOffer->setVisible(false);
    m_detect->setVisible(false);
    if (!m_check.isOver()) {
        m_status->setText(m_check.hasRung()
                                  ? tr("The modem rang. Waiting for the second ring...")
                                  : tr("Waiting for the next call. Call this line from another "
                                       "phone, and let it ring twice."));
        m_finding->clear();
        return;
    }
    // The generic status for an ended check; NoCall replaces it with its own.
    m_status->setText(tr("The lines the modem sent for the call (\u2714: understood):"));
    switch (finding) {
    case CallerCheck::Finding::NoCall:
        m_status->setText(tr("No call came."));
        break;
    case CallerCheck::Finding::NoCallerId:
        m_finding->setText(
                tr("<b>The modem rang but sent no caller ID.</b><br>The line may have no caller "
                   "ID service: ask the telephone company. The modem may need to be told its "
                   "country, as many USB modems do. Or the modem may speak the other command "
                   "set: Detect finds out."));
        m_countryOffer->setVisible(true);
        m_detect->setVisible(true);
        // With no callback set, Detect is always enabled; otherwise the callback decides each time
        // this finding is shown.
        m_detect->setEnabled(!m_detectable || m_detectable());
        break;
    case CallerCheck::Finding::Unread: {
        // Quotes the first unread line only; it is escaped because the label shows rich text.
        QString raw;
        for (const CallerCheck::Line &line : m_check.lines()) {
            if (line.kind == CallerCheck::Kind::Unread) {
                raw = CallerCheck::shown(line.text);
                break;
            }
        }
        m_finding->setText(tr("<b>Caller ID came in a form Varnel does not read:</b><br>"
                              "<tt>%1</tt><br>Copy the lines for a report.")
                                   .arg(raw.toHtmlEscaped()));
        break;
    }
    case CallerCheck::Finding::Understood:
        m_finding->setText(tr("<b>Caller ID arrived and was understood.</b>"));
        break;
    }
}

void CallerCheckDialog::setModemCountry()
{
    // A fresh CountrySettings that carries only the chosen code.
    CountrySettings chosen;
    chosen.modemCountry = m_country->currentData().toString();
    // On failure the user is warned and no signal goes out, so the modem is told only a country
    // that was saved.
    if (QString error; !chosen.saveModemCountry(m_settingsPath, &error)) {
        Messages::warn(this, tr("Settings not saved"), error);
        return;
    }
    emit modemCountryChosen(chosen.modemCountry);
}
