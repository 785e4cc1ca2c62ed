#include "waitingwindow.h"

#include <window/appicon.h>

#include <QDialogButtonBox>
#include <QDir>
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
    m_choose = buttons->addButton(tr("Choose port..."), QDialogButtonBox::ActionRole);
    m_choose->setObjectName(QStringLiteral("choosePort"));
    m_quit = buttons->addButton(tr("Quit"), QDialogButtonBox::RejectRole);
    m_quit->setObjectName(QStringLiteral("quit"));
    connect(m_choose, &QPushButton::clicked, this, &WaitingWindow::chooseRequested);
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
    setWindowTitle(tr("Varnel: waiting for the modem"));
    m_heading->setText(tr("Waiting for the modem on %1.").arg(QDir::toNativeSeparators(portName)));
    m_command->setVisible(true);
    m_lastLine->setVisible(true);
    setCommand({});
    setLastLine({});
    setNote({});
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
    setWindowTitle(tr("Varnel: the modem port cannot be used"));
    m_heading->setText(text);
    m_command->setVisible(false);
    m_lastLine->setVisible(false);
    setNote({});
}

void WaitingWindow::reject()
{
    // Hides the window; the program decides what ending means.
    QDialog::reject();
    emit quitRequested();
}
