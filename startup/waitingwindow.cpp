#include "waitingwindow.h"

#include <window/appicon.h>

#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QLabel *wrappingLabel(const char *objectName, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1StringView(objectName));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}
} // namespace

WaitingWindow::WaitingWindow(QWidget *parent)
    : QDialog(parent)
    , m_heading(wrappingLabel("heading", this))
    , m_command(wrappingLabel("command", this))
    , m_lastLine(wrappingLabel("lastLine", this))
    , m_note(wrappingLabel("note", this))
{
    setObjectName(QStringLiteral("WaitingWindow"));
    setWindowIcon(appIcon());
    setModal(false);
    // The window's width is the text's, so long notes wrap instead of stretching it.
    setMinimumWidth(420);

    auto *buttons = new QDialogButtonBox(this);
    m_switch = buttons->addButton(QString(), QDialogButtonBox::ActionRole);
    m_switch->setObjectName(QStringLiteral("switchCommandSet"));
    m_retry = buttons->addButton(tr("Retry"), QDialogButtonBox::ActionRole);
    m_retry->setObjectName(QStringLiteral("retry"));
    m_retry->setToolTip(tr("Try to open the port again."));
    m_choose = buttons->addButton(tr("Choose port..."), QDialogButtonBox::ActionRole);
    m_choose->setObjectName(QStringLiteral("choosePort"));
    m_quit = buttons->addButton(tr("Quit"), QDialogButtonBox::RejectRole);
    m_quit->setObjectName(QStringLiteral("quit"));
    connect(m_choose, &QPushButton::clicked, this, &WaitingWindow::chooseRequested);
    connect(m_retry, &QPushButton::clicked, this, &WaitingWindow::retryRequested);
    connect(m_switch, &QPushButton::clicked, this, [this] {
        if (m_offered)
            emit commandSetRequested(*m_offered);
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &WaitingWindow::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_heading);
    layout->addWidget(m_command);
    layout->addWidget(m_lastLine);
    layout->addWidget(m_note);
    layout->addStretch();
    layout->addWidget(buttons);
    waitOn({});
}

void WaitingWindow::waitOn(const QString &portName)
{
    m_portName = portName;
    setWindowTitle(tr("Waiting for the modem — Varnel"));
    m_heading->setText(tr("Waiting for the modem on %1.").arg(QDir::toNativeSeparators(portName)));
    m_command->setVisible(true);
    m_lastLine->setVisible(true);
    m_retry->setVisible(false);
    offerCommandSet(std::nullopt);
    setCommand({});
    setLastLine({});
    setNote({});
    // While the modem may still answer, Return chooses another port.
    setDefaultButton(m_choose);
}

void WaitingWindow::offerCommandSet(std::optional<CommandSet::Id> id)
{
    m_offered = id;
    m_switch->setVisible(id.has_value());
    if (id)
        m_switch->setText(*id == CommandSet::Id::V253 ? tr("Use V.253") : tr("Use the # commands"));
}

void WaitingWindow::setDefaultButton(QPushButton *button)
{
    // The focused button takes Return: the focus goes with the default.
    for (QPushButton *each : {m_switch, m_retry, m_choose, m_quit})
        each->setDefault(each == button);
    button->setFocus();
}

void WaitingWindow::setCommand(const QByteArray &command)
{
    m_command->setText(
            command.isEmpty()
                    ? tr("Nothing sent yet.")
                    : tr("Waiting for the reply to %1.").arg(QString::fromLatin1(command)));
}

void WaitingWindow::setLastLine(const QByteArray &line)
{
    m_lastLine->setText(line.isNull() ? tr("The modem sent: no reply yet.")
                                      : tr("The modem sent: %1").arg(QString::fromLatin1(line)));
}

void WaitingWindow::setNote(const QString &text)
{
    m_note->setText(text);
    m_note->setVisible(!text.isEmpty());
}

QString WaitingWindow::note() const { return m_note->text(); }

void WaitingWindow::showFailure(const QString &text)
{
    setWindowTitle(tr("The modem port cannot be used — Varnel"));
    m_heading->setText(text);
    m_command->setVisible(false);
    m_lastLine->setVisible(false);
    m_retry->setVisible(true);
    offerCommandSet(std::nullopt);
    setNote({});
    // Nothing more will happen on its own: Return ends the program, as in a message box.
    setDefaultButton(m_quit);
}

bool WaitingWindow::event(QEvent *event)
{
    const bool handled = QDialog::event(event);
    // A note set while the window shows is longer than the text it was sized for: the window
    // grows to show all of it, and never shrinks, so one the user made larger stays so.
    if (event->type() == QEvent::LayoutRequest && isVisible() && layout()->hasHeightForWidth()) {
        const int needed = layout()->totalHeightForWidth(width());
        if (needed > height())
            resize(width(), needed);
    }
    return handled;
}

void WaitingWindow::reject()
{
    // Hides the window; the program decides what ending means.
    QDialog::reject();
    emit quitRequested();
}
