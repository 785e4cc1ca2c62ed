#include "sharedialog.h"

#include "messages.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

ShareDialog::ShareDialog(const QString &settingsPath, QWidget *parent)
    : QDialog(parent)
    , m_settingsPath(settingsPath)
    , m_mode(new QComboBox(this))
    , m_port(new QSpinBox(this))
    , m_allow(new QLineEdit(this))
    , m_line(new QLineEdit(this))
    , m_problem(new QLabel(this))
{
    setObjectName(QStringLiteral("ShareDialog"));
    setWindowTitle(Messages::windowTitle(tr("Share calls")));
    setModal(false);

    auto *warning = new QLabel(
            tr("Calls are shared with NCID clients (on a phone, a television or another "
               "computer) as they come. The protocol has no password: anyone who can reach "
               "the port can read the list of your callers. \"This computer only\" keeps the "
               "port closed to the network, which is why it is the safe choice; on the local "
               "network, name the addresses allowed."),
            this);
    warning->setObjectName(QStringLiteral("ShareWarning"));
    warning->setWordWrap(true);

    m_mode->setObjectName(QStringLiteral("ShareMode"));
    m_mode->addItem(tr("Off"), int(ShareSettings::Mode::Off));
    m_mode->addItem(tr("This computer only"), int(ShareSettings::Mode::Local));
    m_mode->addItem(tr("The local network"), int(ShareSettings::Mode::Lan));
    m_port->setObjectName(QStringLiteral("SharePort"));
    m_port->setRange(1, 65535);
    m_allow->setObjectName(QStringLiteral("ShareAllow"));
    m_allow->setPlaceholderText(tr("everyone, e.g. 192.168.1.0/24"));
    m_line->setObjectName(QStringLiteral("ShareLine"));
    m_problem->setObjectName(QStringLiteral("ShareProblem"));
    m_problem->setWordWrap(true);

    auto *form = new QFormLayout;
    form->addRow(tr("Share calls with:"), m_mode);
    form->addRow(tr("Port:"), m_port);
    form->addRow(tr("Allowed addresses:"), m_allow);
    form->addRow(tr("Line name:"), m_line);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Save)->setObjectName(QStringLiteral("ShareSave"));
    connect(buttons, &QDialogButtonBox::accepted, this, &ShareDialog::save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(warning);
    layout->addLayout(form);
    layout->addWidget(m_problem);
    layout->addWidget(buttons);

    load();
    connect(m_mode, &QComboBox::currentIndexChanged, this, &ShareDialog::fieldsChanged);
    connect(m_allow, &QLineEdit::textChanged, this, &ShareDialog::fieldsChanged);
}

void ShareDialog::load()
{
    QString problem;
    const ShareSettings settings = ShareSettings::load(m_settingsPath, &problem);
    m_mode->setCurrentIndex(m_mode->findData(int(settings.mode)));
    m_port->setValue(settings.port);
    m_allow->setText(settings.allowText());
    m_line->setText(settings.line);
    m_problem->setText(problem);
    fieldsChanged();
}

std::optional<ShareSettings> ShareDialog::edited() const
{
    ShareSettings settings;
    settings.mode = ShareSettings::Mode(m_mode->currentData().toInt());
    settings.port = quint16(m_port->value());
    QStringList bad;
    settings.allow = ShareSettings::parseAllow(m_allow->text(), &bad);
    if (!bad.isEmpty())
        return std::nullopt;
    const QString line = m_line->text().trimmed();
    settings.line = line.isEmpty() ? QStringLiteral("-") : line;
    return settings;
}

void ShareDialog::fieldsChanged()
{
    // The allow list only narrows the network; on this computer alone it has no say.
    m_allow->setEnabled(m_mode->currentData().toInt() == int(ShareSettings::Mode::Lan));
    QStringList bad;
    ShareSettings::parseAllow(m_allow->text(), &bad);
    if (!bad.isEmpty())
        m_problem->setText(tr("Not an address range: %1").arg(bad.join(QStringLiteral(", "))));
    else if (m_problem->text().startsWith(tr("Not an address range")))
        m_problem->clear();
}

void ShareDialog::save()
{
    const std::optional<ShareSettings> settings = edited();
    if (!settings)
        return;
    QString error;
    if (!settings->save(m_settingsPath, &error)) {
        Messages::warn(this, tr("Settings not saved"), error);
        return;
    }
    emit saved();
    accept();
}
