#include "portchooser.h"

#include "settings.h"

#include <common/console.h>
#include <common/settingsfile.h>
#include <numbers/countrysettings.h>
#include <numbers/t35.h>
#include <window/messages.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

PortChooser::PortChooser(const QList<PortDescription> &ports, const QString &currentPort,
                         const CommandSetChoice &currentSet, QWidget *parent)
    : QDialog(parent)
    , m_ports(new QListWidget(this))
    , m_port(new QLineEdit(currentPort, this))
    , m_commandSet(new QComboBox(this))
    , m_detect(new QPushButton(tr("Detect"), this))
    , m_found(new QLabel(this))
    , m_country(new QComboBox(this))
    , m_tellModem(new QCheckBox(
              tr("Tell the modem its country (needed by some USB modems for caller ID)"), this))
{
    setObjectName(QStringLiteral("PortChooser"));
    setWindowTitle(tr("Choose the modem port — Varnel"));
    setModal(false);
    setMinimumWidth(520);
    listPorts(ports, currentPort);
    offerCommandSets(currentSet);
    offerCountries();
    layOut();
}

void PortChooser::listPorts(const QList<PortDescription> &ports, const QString &currentPort)
{
    m_ports->setObjectName(QStringLiteral("ports"));
    for (const PortDescription &port : ports) {
        QString text = port.device;
        if (port.device == currentPort)
            text += u' ' + tr("(current)");
        if (const QString details = port.details(); !details.isEmpty())
            text += u'\n' + details;
        auto *item = new QListWidgetItem(text, m_ports);
        item->setData(Qt::UserRole, port.device);
        if (port.device == currentPort)
            m_ports->setCurrentItem(item);
    }
    if (ports.isEmpty())
        new QListWidgetItem(tr("No serial ports found: type the device below."), m_ports);
    // Selection, not the current item: the list makes its first row current when it takes
    // the focus, which must not replace a device the user typed.
    connect(m_ports, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem *> selected = m_ports->selectedItems();
        if (!selected.isEmpty() && !selected.front()->data(Qt::UserRole).toString().isEmpty())
            m_port->setText(selected.front()->data(Qt::UserRole).toString());
    });
    m_port->setObjectName(QStringLiteral("port"));
}

void PortChooser::offerCommandSets(const CommandSetChoice &currentSet)
{
    m_commandSet->setObjectName(QStringLiteral("commandSet"));
    m_commandSet->addItem(tr("# commands (AT#CID, AT#CLS, AT#VLS): older chip families"),
                          CommandSetChoice::fixed(CommandSet::Id::Hash).name());
    m_commandSet->addItem(tr("V.253 commands (AT+VCID, AT+FCLASS, AT+VLS): current modems"),
                          CommandSetChoice::fixed(CommandSet::Id::V253).name());
    m_commandSet->addItem(tr("Ask the modem at every start"),
                          CommandSetChoice::autoDetect().name());
    selectCommandSet(currentSet);

    m_detect->setObjectName(QStringLiteral("detect"));
    m_detect->setToolTip(tr("Ask the modem on this port which command set it speaks."));
    m_found->setObjectName(QStringLiteral("found"));
    m_found->setWordWrap(true);
    m_found->setTextFormat(Qt::PlainText);
    m_found->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Room for Detect's longest finding from the start, so the list keeps its size when it
    // comes.
    m_found->setMinimumHeight(4 * m_found->fontMetrics().lineSpacing());
    // Queued, as every start of a modem exchange from a dialog: no click handler of the
    // chooser is on the stack while the modem is asked.
    connect(m_detect, &QPushButton::clicked, this, &PortChooser::detect, Qt::QueuedConnection);
    connect(&m_probe, &CommandSetProbe::finished, this, &PortChooser::detected);
}

void PortChooser::offerCountries()
{
    m_country->setObjectName(QStringLiteral("country"));
    m_tellModem->setObjectName(QStringLiteral("modemCountry"));
    QString problem;
    const CountrySettings current =
            CountrySettings::load(SettingsFile::path(), QLocale::system(), &problem);

    m_country->addItem(tr("None: numbers are dialled as written"), QString());
    for (const auto &[name, code] : CountrySettings::namedCountries())
        m_country->addItem(name, code);
    m_country->setCurrentIndex(std::max(0, m_country->findData(current.country)));
    m_country->setToolTip(tr("Numbers written with + are dialled as a modem in this country "
                             "must dial them."));

    const auto modemCanBeTold = [this] { return !T35::hexCodeFor(country()).isEmpty(); };
    m_tellModem->setChecked(!current.modemCountry.isEmpty() && modemCanBeTold());
    m_tellModem->setEnabled(modemCanBeTold());
    m_tellModem->setToolTip(tr("Sends AT+GCI at every start. A modem made for another country "
                               "may report no caller ID until it is told."));
    connect(m_country, &QComboBox::currentIndexChanged, this, [this, modemCanBeTold] {
        m_tellModem->setEnabled(modemCanBeTold());
        if (!modemCanBeTold())
            m_tellModem->setChecked(false);
    });
}

void PortChooser::layOut()
{
    auto *setRow = new QHBoxLayout;
    setRow->addWidget(m_commandSet, 1);
    setRow->addWidget(m_detect);
    auto *form = new QFormLayout;
    form->addRow(tr("&Port:"), m_port);
    auto *setLabel = new QLabel(tr("&Command set:"), this);
    setLabel->setBuddy(m_commandSet);
    form->addRow(setLabel, setRow);
    auto *countryLabel = new QLabel(tr("Co&untry:"), this);
    countryLabel->setBuddy(m_country);
    form->addRow(countryLabel, m_country);
    form->addRow(QString(), m_tellModem);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("ok"));
    connect(buttons, &QDialogButtonBox::accepted, this, &PortChooser::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PortChooser::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_ports, 1);
    layout->addLayout(form);
    layout->addWidget(m_found);
    layout->addWidget(buttons);
}

QString PortChooser::country() const { return m_country->currentData().toString(); }

QString PortChooser::portName() const { return m_port->text().trimmed(); }

CommandSetChoice PortChooser::commandSet() const
{
    return CommandSetChoice::fromName(m_commandSet->currentData().toString())
            .value_or(CommandSetChoice {});
}

void PortChooser::selectCommandSet(const CommandSetChoice &choice)
{
    m_commandSet->setCurrentIndex(std::max(0, m_commandSet->findData(choice.name())));
}

void PortChooser::detect()
{
    if (portName().isEmpty())
        return;
    m_detect->setEnabled(false);
    m_found->setText(tr("Asking the modem on %1...").arg(QDir::toNativeSeparators(portName())));
    m_probe.start(portName());
}

void PortChooser::detected(const CommandSetProbe::Result &result)
{
    m_detect->setEnabled(true);
    if (result.finding == CommandSetProbe::Finding::Aborted)
        return;
    m_found->setText(result.text);
    if (result.finding != CommandSetProbe::Finding::OpenFailed
        && result.finding != CommandSetProbe::Finding::Silent)
        selectCommandSet(CommandSetChoice::fixed(result.id));
}

void PortChooser::accept()
{
    if (portName().isEmpty())
        return;
    m_probe.abort();
    const Settings settings {portName(), commandSet()};
    if (QString error; !settings.save(&error)) {
        Console::error(error);
        Messages::warn(parentWidget(), tr("Settings not saved"), error);
    }
    saveCountries();
    QDialog::accept();
    emit chosen(settings.portName, *settings.commandSet);
}

void PortChooser::saveCountries()
{
    CountrySettings chosen;
    chosen.country = country();
    if (m_tellModem->isChecked())
        chosen.modemCountry = chosen.country;
    if (QString error; !chosen.saveCountries(SettingsFile::path(), &error)) {
        Console::error(error);
        Messages::warn(parentWidget(), tr("Settings not saved"), error);
    }
}

void PortChooser::reject()
{
    m_probe.abort();
    QDialog::reject();
}
