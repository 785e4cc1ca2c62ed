#include "historywindow.h"

#include "appicon.h"
#include "messages.h"

#include <history/messagebox.h>
#include <voice/audio/soundplayer.h>

#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace {
QString calls(int count)
{
    return count == 1 ? HistoryWindow::tr("1 call") : HistoryWindow::tr("%1 calls").arg(count);
}

// A message not yet played stands out in bold.
class MessageDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.data(CallHistoryModel::UnheardRole).toBool())
            option->font.setBold(true);
    }
};
} // namespace

HistoryWindow::HistoryWindow(const PhoneBook &book, const CallsFile &file, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_model(book)
{
    setObjectName(QStringLiteral("HistoryWindow"));
    setWindowTitle(tr("Call history — Varnel"));
    setWindowIcon(appIcon());
    // Closing gives the list's memory back; the next opening reads the file afresh.
    setAttribute(Qt::WA_DeleteOnClose);

    m_filter = new QLineEdit(this);
    m_filter->setObjectName(QStringLiteral("Filter"));
    m_filter->setPlaceholderText(tr("Filter by name, number, date or time"));
    m_filter->setClearButtonEnabled(true);
    m_filter->setAccessibleName(tr("Filter"));

    m_outcome = new QComboBox(this);
    m_outcome->setObjectName(QStringLiteral("Outcome"));
    m_outcome->setAccessibleName(tr("Outcome"));
    m_outcome->addItem(tr("All outcomes"));
    for (const CallOutcome outcome : CallOutcomes::Known)
        m_outcome->addItem(CallHistoryModel::outcomeText(outcome), int(outcome));

    m_table = new QTableView(this);
    setUpTable();

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("Status"));
    m_export = new QPushButton(tr("Export..."), this);
    m_export->setObjectName(QStringLiteral("Export"));

    m_player = new SoundPlayer(this);
    setUpMessageButtons();

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_status, 1);
    bottom->addWidget(m_export);
    auto *messageButtons = new QHBoxLayout;
    messageButtons->addWidget(m_play);
    messageButtons->addWidget(m_saveMessage);
    messageButtons->addWidget(m_deleteMessage);
    messageButtons->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    auto *filters = new QHBoxLayout;
    filters->addWidget(m_filter, 1);
    filters->addWidget(m_outcome);
    layout->addLayout(filters);
    layout->addWidget(m_table, 1);
    layout->addLayout(messageButtons);
    layout->addLayout(bottom);
    resize(m_table->horizontalHeader()->length() + 40, 420);

    connect(m_filter, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_model.setFilterText(text); });
    connect(m_outcome, &QComboBox::currentIndexChanged, this, [this] {
        const QVariant outcome = m_outcome->currentData();
        m_model.setOutcomeFilter(outcome.isValid()
                                         ? std::optional(CallOutcome(outcome.toInt()))
                                         : std::nullopt);
    });
    connect(m_table, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        const CallsFile::Call call = m_model.callAt(index.row());
        emit recallRequested(call.number, call.name);
    });
    connect(m_export, &QPushButton::clicked, this, &HistoryWindow::exportShown);
    connect(&m_model, &QAbstractItemModel::modelReset, this, &HistoryWindow::updateStatus);
    connect(&m_model, &QAbstractItemModel::rowsInserted, this, &HistoryWindow::updateStatus);

    if (const std::optional<QString> error = m_model.load(file))
        m_readError = tr("%1 could not be read: %2")
                              .arg(QDir::toNativeSeparators(file.filePath()), *error);
    updateStatus();
}

void HistoryWindow::updateStatus()
{
    QString text = m_model.rowCount() == m_model.callCount()
            ? calls(m_model.callCount())
            : tr("%1 of %2").arg(m_model.rowCount()).arg(calls(m_model.callCount()));
    if (m_model.damagedLines() > 0)
        text += m_model.damagedLines() == 1
                ? tr("; 1 damaged line skipped")
                : tr("; %1 damaged lines skipped").arg(m_model.damagedLines());
    if (m_messages && m_messages->unheardCount() > 0)
        text += QStringLiteral("; ") + MessageBox::unheardText(m_messages->unheardCount());
    if (!m_notice.isEmpty())
        text += QStringLiteral("; ") + m_notice;
    if (!m_readError.isEmpty())
        text = m_readError;
    m_status->setText(text);
    m_export->setEnabled(m_model.rowCount() > 0);
}

void HistoryWindow::exportShown()
{
    const QString path =
            Messages::chooseFileToSave(this, tr("Export call history"),
                                       QStringLiteral("calls-export.csv"), {tr("CSV files (*.csv)")});
    if (path.isEmpty())
        return;
    if (const std::optional<QString> error = m_model.exportCsv(path)) {
        Messages::warn(this, tr("Call history not exported"),
                       tr("The call history could not be written to %1:\n%2")
                               .arg(QDir::toNativeSeparators(path), *error));
        return;
    }
    m_status->setText(
            tr("Exported %1 to %2").arg(calls(m_model.rowCount()), QDir::toNativeSeparators(path)));
}

void HistoryWindow::setUpTable()
{
    m_table->setObjectName(QStringLiteral("Calls"));
    m_table->setAccessibleName(tr("Calls"));
    m_table->setModel(&m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    m_table->setAlternatingRowColors(true);
    m_table->verticalHeader()->hide();
    // Fixed sizes: measuring 100,000 rows to fit them would make the window slow to open.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    const auto width = [this](const QString &sample) {
        return fontMetrics().horizontalAdvance(sample) + 2 * fontMetrics().averageCharWidth() + 8;
    };
    QHeaderView *header = m_table->horizontalHeader();
    header->resizeSection(CallHistoryModel::DateColumn, width(QStringLiteral("0000-00-00")));
    header->resizeSection(CallHistoryModel::TimeColumn, width(QStringLiteral("00:00:00")));
    header->resizeSection(CallHistoryModel::NameColumn, width(QStringLiteral("M").repeated(16)));
    header->resizeSection(CallHistoryModel::NumberColumn, width(QStringLiteral("0").repeated(14)));
    header->resizeSection(CallHistoryModel::CallsColumn, width(tr("Calls")));
    int outcomeWidth = width(tr("Outcome"));
    for (const CallOutcome outcome : CallOutcomes::Known)
        outcomeWidth = qMax(outcomeWidth, width(CallHistoryModel::outcomeText(outcome)));
    header->resizeSection(CallHistoryModel::OutcomeColumn, outcomeWidth);
    header->resizeSection(CallHistoryModel::MessageColumn,
                          qMax(width(tr("Message")), width(tr("unreadable"))));
    m_table->setItemDelegateForColumn(CallHistoryModel::MessageColumn,
                                      new MessageDelegate(m_table));
    header->setSectionResizeMode(CallHistoryModel::NameColumn, QHeaderView::Stretch);
}

void HistoryWindow::setUpMessageButtons()
{
    m_play = new QPushButton(tr("Play"), this);
    m_play->setObjectName(QStringLiteral("PlayMessage"));
    m_play->setToolTip(tr("Plays the message of the selected call on the speakers"));
    m_saveMessage = new QPushButton(tr("Save message as..."), this);
    m_saveMessage->setObjectName(QStringLiteral("SaveMessage"));
    m_deleteMessage = new QPushButton(tr("Delete message..."), this);
    m_deleteMessage->setObjectName(QStringLiteral("DeleteMessage"));
    m_deleteMessage->setToolTip(tr("Deletes the message's file; the call stays in the history"));

    connect(m_play, &QPushButton::clicked, this, &HistoryWindow::playOrStop);
    connect(m_saveMessage, &QPushButton::clicked, this, &HistoryWindow::saveMessage);
    connect(m_deleteMessage, &QPushButton::clicked, this, &HistoryWindow::deleteMessage);
    connect(m_player, &SoundPlayer::finished, this, [this] {
        m_playing.clear();
        updateMessageButtons();
    });
    connect(m_player, &SoundPlayer::unavailable, this, [this](const QString &reason) {
        // In the status line, not a dialog: nothing here may hold up the modem's replies.
        m_playing.clear();
        m_notice = tr("not played: %1").arg(reason);
        updateStatus();
        updateMessageButtons();
    });
    connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &HistoryWindow::updateMessageButtons);
    connect(&m_model, &QAbstractItemModel::modelReset, this, &HistoryWindow::updateMessageButtons);
    updateMessageButtons();
}

void HistoryWindow::setMessageBox(MessageBox *messages)
{
    m_messages = messages;
    m_model.setMessageBox(messages);
    connect(messages, &MessageBox::changed, this, [this] {
        updateStatus();
        updateMessageButtons();
    });
    updateStatus();
    updateMessageButtons();
}

QString HistoryWindow::currentMessage() const
{
    const QModelIndex current = m_table->currentIndex();
    return m_messages && current.isValid() ? m_model.messageAt(current.row()) : QString();
}

void HistoryWindow::updateMessageButtons()
{
    const QString message = currentMessage();
    const bool there = !message.isEmpty()
            && (m_messages->state(message) == MessageBox::State::Unheard
                || m_messages->state(message) == MessageBox::State::Heard);
    const bool playing = !m_playing.isEmpty() && m_player->isPlaying();
    m_play->setText(playing ? tr("Stop") : tr("Play"));
    m_play->setEnabled(playing || there);
    m_saveMessage->setEnabled(there);
    m_deleteMessage->setEnabled(there);
}

void HistoryWindow::playOrStop()
{
    if (!m_playing.isEmpty() && m_player->isPlaying()) {
        m_player->stop();
        m_playing.clear();
        updateMessageButtons();
        return;
    }
    const QString message = currentMessage();
    if (message.isEmpty())
        return;
    const QString path = m_messages->path(message);
    m_notice.clear();
    if (m_player->playFile(path))
        m_playing = message;
    // Heard once the user asked to play it, also where no sound device could: a count that
    // only speakers could clear would stay up for good on a desktop without them. A file that
    // is no sound at all stays unheard.
    if (m_playing == message || MessageBox::seconds(path))
        m_messages->played(message);
    updateStatus();
    updateMessageButtons();
}

void HistoryWindow::deleteMessage()
{
    const QString message = currentMessage();
    if (message.isEmpty())
        return;
    const CallsFile::Call call = m_model.callAt(m_table->currentIndex().row());
    const QString caller = call.name.isEmpty() ? call.number : call.name;
    // Asked without a loop of its own: a wait for the modem beneath it would stall.
    Messages::askThen(
            this, tr("Delete message"),
            tr("Delete the message %1 left on %2 at %3?\n\nThe call stays in the history.")
                    .arg(caller, call.date.toString(Qt::ISODate), call.time.toString(u"hh:mm:ss")),
            tr("Delete"), [this, message](bool accepted) {
                if (!accepted)
                    return;
                if (m_playing == message) {
                    m_player->stop();
                    m_playing.clear();
                }
                if (const std::optional<QString> error = m_messages->remove(message)) {
                    Messages::warn(this, tr("Message not deleted"),
                                   tr("%1 could not be deleted:\n%2")
                                           .arg(QDir::toNativeSeparators(m_messages->path(message)),
                                                *error));
                    return;
                }
                m_notice = tr("message deleted");
                updateStatus();
            });
}

void HistoryWindow::saveMessage()
{
    const QString message = currentMessage();
    if (message.isEmpty())
        return;
    Messages::chooseFileToSaveThen(
            this, tr("Save message"), message, {tr("WAV files (*.wav)")},
            [this, message](const QString &path) {
                if (const std::optional<QString> error = m_messages->exportTo(message, path)) {
                    Messages::warn(this, tr("Message not saved"),
                                   tr("The message could not be written to %1:\n%2")
                                           .arg(QDir::toNativeSeparators(path), *error));
                    return;
                }
                m_notice = tr("message saved to %1").arg(QDir::toNativeSeparators(path));
                updateStatus();
            });
}
