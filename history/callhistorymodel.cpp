#include "callhistorymodel.h"

#include "messagebox.h"

#include <common/wholefile.h>
#include <phonebook/phonebook.h>

#include <algorithm>
#include <limits>
#include <string_view>

namespace {

// What the window shows for a number: the modem's words for a caller without one are no
// number a user reads.
QString shownNumber(const QString &number)
{
    if (number == u"P")
        return CallHistoryModel::tr("Private caller");
    if (number == u"O")
        return CallHistoryModel::tr("Number unavailable");
    return number;
}

// Text as the filter compares it: without accents and letter case, so "zoe" finds "Zoë".
QString folded(const QString &text)
{
    const bool ascii =
            std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 128; });
    if (ascii)
        return text.toLower();
    QString plain = text.normalized(QString::NormalizationForm_KD);
    plain.removeIf([](QChar c) {
        const QChar::Category category = c.category();
        return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
                || category == QChar::Mark_Enclosing;
    });
    return plain.toCaseFolded();
}

// "YYYY-MM-DD hh:mm:ss", written by hand: the filter looks at every row of the history.
class WhenText
{
public:
    std::string_view of(const CallsFile::Parsed::Row &row)
    {
        if (row.day != m_day) {
            // Calls of one day follow each other: the date is worked out once per day.
            int y = 0, m = 0, d = 0;
            QDate::fromJulianDay(row.day).getDate(&y, &m, &d);
            put(0, y, 4);
            m_text[4] = '-';
            put(5, m, 2);
            m_text[7] = '-';
            put(8, d, 2);
            m_text[10] = ' ';
            m_day = row.day;
        }
        put(11, row.second / 3600, 2);
        m_text[13] = ':';
        put(14, row.second / 60 % 60, 2);
        m_text[16] = ':';
        put(17, row.second % 60, 2);
        return {m_text, sizeof m_text};
    }

private:
    void put(int at, int value, int width)
    {
        for (int k = at + width - 1; k >= at; --k, value /= 10)
            m_text[k] = char('0' + value % 10);
    }

    char m_text[19] = {};
    qint64 m_day = std::numeric_limits<qint64>::min();
};

// A word of the filter that can be part of "YYYY-MM-DD hh:mm:ss".
bool couldBeWhen(const QString &word)
{
    return std::all_of(word.cbegin(), word.cend(),
                       [](QChar c) { return c.isDigit() || c == u'-' || c == u':'; });
}

// The filter's rule: a row is shown when each word is found in its caller's name or number
// or in its date and time. Whether a word finds a caller is worked out once per caller, and
// the date and time are searched only for words that could be part of them.
class RowFilter
{
public:
    RowFilter(const QStringList &words, const QStringList &searchTexts)
        : m_searchTexts(searchTexts)
    {
        for (const QString &word : words) {
            m_words.push_back({word, couldBeWhen(word) ? word.toLatin1() : QByteArray(),
                               std::vector<signed char>(searchTexts.size(), -1)});
        }
    }

    bool matches(const CallsFile::Parsed::Row &row)
    {
        std::string_view when;
        return std::all_of(m_words.begin(), m_words.end(), [&](Word &word) {
            signed char &found = word.callers[row.caller];
            if (found < 0)
                found = m_searchTexts.at(row.caller).contains(word.text);
            if (found)
                return true;
            if (word.when.isEmpty())
                return false;
            if (when.empty())
                when = m_whenText.of(row);
            return when.find(std::string_view(word.when.constData(), word.when.size()))
                    != std::string_view::npos;
        });
    }

private:
    struct Word
    {
        QString text;
        QByteArray when; // empty unless the word is made of digits, '-' and ':'
        std::vector<signed char> callers; // per caller: found, not found, -1 not yet known
    };
    const QStringList &m_searchTexts;
    std::vector<Word> m_words;
    WhenText m_whenText;
};

} // namespace

CallHistoryModel::CallHistoryModel(const PhoneBook &book, QObject *parent)
    : QAbstractTableModel(parent)
    , m_book(book)
{
    // A caller saved to the phone book while the window is open is named at once. An import
    // inserts its entries in many runs of rows, with every new slot filled before the first:
    // the names are looked up again once, when the book holds slots they have not seen.
    connect(&book, &QAbstractItemModel::rowsInserted, this, [this] {
        if (m_book.BookCount() != m_namesFromSlots)
            refreshNames();
    });
    connect(&book, &QAbstractItemModel::modelReset, this, &CallHistoryModel::refreshNames);
}

std::optional<QString> CallHistoryModel::load(const CallsFile &file)
{
    beginResetModel();
    const std::optional<QString> error = file.read(m_calls);
    indexCallers();
    resolveNames();
    applyFilter();
    endResetModel();
    return error;
}

void CallHistoryModel::indexCallers()
{
    m_numberIndex.clear();
    m_numberOf.clear();
    m_callsPerNumber.clear();
    m_numberOf.reserve(m_calls.callers.size());
    for (const CallsFile::Parsed::Caller &caller : std::as_const(m_calls.callers)) {
        const auto it = m_numberIndex.constFind(caller.number);
        if (it != m_numberIndex.cend()) {
            m_numberOf.append(*it);
        } else {
            m_numberOf.append(qint32(m_callsPerNumber.size()));
            m_numberIndex.insert(caller.number, qint32(m_callsPerNumber.size()));
            m_callsPerNumber.append(0);
        }
    }
    for (const CallsFile::Parsed::Row &row : std::as_const(m_calls.rows))
        ++m_callsPerNumber[m_numberOf.at(row.caller)];
}

void CallHistoryModel::resolveNames()
{
    // One look-up per number: a phone book of thousands against a history of thousands of
    // callers would otherwise be slow.
    ++m_nameResolutions;
    m_namesFromSlots = m_book.BookCount();
    m_searchTexts.clear();
    QHash<QString, QString> bookName;
    m_shownNames.clear();
    m_shownNames.reserve(m_calls.callers.size());
    for (const CallsFile::Parsed::Caller &caller : std::as_const(m_calls.callers)) {
        auto it = bookName.constFind(caller.number);
        if (it == bookName.cend())
            it = bookName.insert(caller.number, shownName({caller.number, {}}));
        m_shownNames.append(it->isEmpty() ? storedName(caller) : *it);
    }
}

QString CallHistoryModel::storedName(const CallsFile::Parsed::Caller &caller)
{
    // The network's name where the phone book had none.
    return caller.name.isEmpty() ? caller.networkName : caller.name;
}

QString CallHistoryModel::shownName(const CallsFile::Parsed::Caller &caller) const
{
    if (InboundCall::isNumber(caller.number)) {
        if (const auto slot = m_book.slotForCaller(caller.number))
            return m_book.BookNames(*slot);
    }
    return storedName(caller);
}

void CallHistoryModel::refreshNames()
{
    const QStringList before = m_shownNames;
    resolveNames();
    if (m_shownNames == before)
        return;
    if (!m_filterText.isEmpty()) {
        // The filter may take in other rows now.
        beginResetModel();
        applyFilter();
        endResetModel();
    } else if (rowCount() > 0) {
        emit dataChanged(index(0, NameColumn), index(rowCount() - 1, NameColumn));
    }
}

void CallHistoryModel::addCall(const InboundCall &call)
{
    addCall(CallsFile::Call {call.when.date(), call.when.time(), call.number, call.name});
}

void CallHistoryModel::addCall(const CallsFile::Call &call)
{
    CallsFile::Parsed::Row row {};
    row.day = qint32(call.date.toJulianDay());
    row.second = call.time.msecsSinceStartOfDay() / 1000;
    const auto known = std::find_if(m_calls.callers.cbegin(), m_calls.callers.cend(),
                                    [&call](const CallsFile::Parsed::Caller &c) {
                                        return c.number == call.number && c.name == call.name
                                                && c.outcome == call.outcome
                                                && c.message == call.message
                                                && c.networkName == call.networkName;
                                    });
    row.caller = qint32(known - m_calls.callers.cbegin());
    if (known == m_calls.callers.cend()) {
        m_calls.callers.append(
                {call.number, call.name, call.outcome, call.message, call.networkName});
        m_shownNames.append(shownName(m_calls.callers.last()));
        if (!m_searchTexts.isEmpty())
            m_searchTexts.append(searchText(m_calls.callers.size() - 1));
        auto number = m_numberIndex.constFind(call.number);
        if (number == m_numberIndex.cend()) {
            number = m_numberIndex.insert(call.number, qint32(m_callsPerNumber.size()));
            m_callsPerNumber.append(0);
        }
        m_numberOf.append(*number);
    }
    ++m_callsPerNumber[m_numberOf.at(row.caller)];

    // Inserted, not reset: the user keeps the place and the selection in a long list.
    if (!m_filtered) {
        beginInsertRows({}, 0, 0);
        m_calls.rows.push_back(row);
        endInsertRows();
    } else {
        m_calls.rows.push_back(row);
        if (rowMatches(row)) {
            beginInsertRows({}, 0, 0);
            m_shown.insert(m_shown.begin(), qint32(m_calls.rows.size() - 1));
            endInsertRows();
        }
    }
    // The caller's other calls now count one more.
    if (rowCount() > 0)
        emit dataChanged(index(0, CallsColumn), index(rowCount() - 1, CallsColumn));
}

void CallHistoryModel::setFilterText(const QString &text)
{
    if (text == m_filterText)
        return;
    beginResetModel();
    m_filterText = text;
    applyFilter();
    endResetModel();
}

void CallHistoryModel::setOutcomeFilter(std::optional<CallOutcome> outcome)
{
    if (outcome == m_outcomeFilter)
        return;
    beginResetModel();
    m_outcomeFilter = outcome;
    applyFilter();
    endResetModel();
}

void CallHistoryModel::applyFilter()
{
    m_shown.clear();
    m_shown.shrink_to_fit();
    const QStringList words = filterWords();
    m_filtered = !words.isEmpty() || m_outcomeFilter;
    if (!m_filtered)
        return;
    indexSearchTexts();
    RowFilter filter(words, m_searchTexts);
    for (qsizetype i = qsizetype(m_calls.rows.size()) - 1; i >= 0; --i) {
        if (hasShownOutcome(m_calls.rows[i]) && filter.matches(m_calls.rows[i]))
            m_shown.push_back(qint32(i));
    }
}

bool CallHistoryModel::hasShownOutcome(const CallsFile::Parsed::Row &row) const
{
    return !m_outcomeFilter || m_calls.callers.at(row.caller).outcome == *m_outcomeFilter;
}

bool CallHistoryModel::rowMatches(const CallsFile::Parsed::Row &row)
{
    if (!hasShownOutcome(row))
        return false;
    indexSearchTexts();
    return RowFilter(filterWords(), m_searchTexts).matches(row);
}

void CallHistoryModel::indexSearchTexts()
{
    if (m_searchTexts.size() == m_calls.callers.size())
        return;
    m_searchTexts.clear();
    m_searchTexts.reserve(m_calls.callers.size());
    for (qsizetype c = 0; c < m_calls.callers.size(); ++c)
        m_searchTexts.append(searchText(c));
}

QStringList CallHistoryModel::filterWords() const
{
    QStringList words = m_filterText.split(u' ', Qt::SkipEmptyParts);
    for (QString &word : words)
        word = folded(word);
    return words;
}

QString CallHistoryModel::searchText(qsizetype caller) const
{
    // A line break between name and number: no word of the filter holds one, so none is
    // found across the two.
    return folded(m_shownNames.at(caller)) + u'\n'
            + folded(shownNumber(m_calls.callers.at(caller).number));
}

void CallHistoryModel::setNumberShown(InboundCall::NumberShown shown)
{
    m_numberShown = std::move(shown);
    if (rowCount() > 0)
        emit dataChanged(index(0, NumberColumn), index(rowCount() - 1, NumberColumn));
}

CallsFile::Call CallHistoryModel::callAt(int row) const
{
    const int fileRowIndex = fileRow(row);
    CallsFile::Call call = m_calls.call(fileRowIndex);
    call.name = m_shownNames.at(m_calls.rows.at(fileRowIndex).caller);
    return call;
}

int CallHistoryModel::callsFromNumber(int row) const
{
    return m_callsPerNumber.at(m_numberOf.at(m_calls.rows.at(fileRow(row)).caller));
}

QString CallHistoryModel::messageAt(int row) const
{
    const CallsFile::Parsed::Caller &caller =
            m_calls.callers.at(m_calls.rows.at(fileRow(row)).caller);
    return caller.outcome == CallOutcome::Message ? caller.message : QString();
}

void CallHistoryModel::setMessageBox(const MessageBox *box)
{
    if (m_messages)
        disconnect(m_messages, nullptr, this, nullptr);
    m_messages = box;
    if (box)
        connect(box, &MessageBox::changed, this, &CallHistoryModel::messagesChanged);
    messagesChanged();
}

void CallHistoryModel::messagesChanged()
{
    // A message deleted or played: the files are looked at again as their rows are shown.
    m_messageSeconds.clear();
    if (rowCount() > 0)
        emit dataChanged(index(0, MessageColumn), index(rowCount() - 1, MessageColumn));
}

QVariant CallHistoryModel::messageData(const CallsFile::Parsed::Row &row, int role) const
{
    const CallsFile::Parsed::Caller &caller = m_calls.callers.at(row.caller);
    if (!m_messages || caller.outcome != CallOutcome::Message || caller.message.isEmpty())
        return {};
    const MessageBox::State state = m_messages->state(caller.message);
    if (role == UnheardRole)
        return state == MessageBox::State::Unheard;
    if (role == Qt::ToolTipRole) {
        switch (state) {
        case MessageBox::State::Unheard:
            return tr("%1, not yet played").arg(caller.message);
        case MessageBox::State::Heard:
            return caller.message;
        case MessageBox::State::Deleted:
            return tr("%1 was deleted").arg(caller.message);
        case MessageBox::State::Missing:
            return tr("%1 is not in %2").arg(caller.message, m_messages->folder());
        }
    }
    if (state == MessageBox::State::Deleted)
        return tr("deleted");
    auto seconds = m_messageSeconds.constFind(row.caller);
    if (seconds == m_messageSeconds.cend()) {
        seconds = m_messageSeconds.insert(
                row.caller, MessageBox::seconds(m_messages->path(caller.message)).value_or(-1));
    }
    if (state == MessageBox::State::Missing)
        return tr("missing");
    return *seconds < 0 ? tr("unreadable") : MessageBox::lengthText(*seconds);
}

std::optional<QString> CallHistoryModel::exportCsv(const QString &filePath) const
{
    QByteArray bytes = CallsFile::header();
    for (int row = 0; row < rowCount(); ++row)
        bytes += CallsFile::formatLine(callAt(row));
    return WholeFile::save(filePath, bytes);
}

int CallHistoryModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return int(m_filtered ? m_shown.size() : m_calls.rows.size());
}

int CallHistoryModel::fileRow(int row) const
{
    return m_filtered ? m_shown.at(row) : int(m_calls.rows.size()) - 1 - row;
}

int CallHistoryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CallHistoryModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (role == Qt::TextAlignmentRole && index.column() == CallsColumn)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    const CallsFile::Parsed::Row &row = m_calls.rows.at(fileRow(index.row()));
    if (index.column() == MessageColumn
        && (role == Qt::DisplayRole || role == Qt::ToolTipRole || role == UnheardRole))
        return messageData(row, role);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
    case DateColumn:
        return QDate::fromJulianDay(row.day).toString(Qt::ISODate);
    case TimeColumn:
        return QTime::fromMSecsSinceStartOfDay(row.second * 1000).toString(u"hh:mm:ss");
    case NameColumn:
        return m_shownNames.at(row.caller);
    case NumberColumn: {
        const QString &number = m_calls.callers.at(row.caller).number;
        return m_numberShown && InboundCall::isNumber(number) ? m_numberShown(number)
                                                              : shownNumber(number);
    }
    case CallsColumn:
        // Private callers are many people, not one number called again.
        if (!InboundCall::isNumber(m_calls.callers.at(row.caller).number))
            return {};
        return callsFromNumber(index.row());
    case OutcomeColumn:
        return outcomeText(m_calls.callers.at(row.caller).outcome);
    default:
        return {};
    }
}

QVariant CallHistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case DateColumn:
        return tr("Date");
    case TimeColumn:
        return tr("Time");
    case NameColumn:
        return tr("Name");
    case NumberColumn:
        return tr("Number");
    case CallsColumn:
        return tr("Calls");
    case OutcomeColumn:
        return tr("Outcome");
    case MessageColumn:
        return tr("Message");
    default:
        return {};
    }
}

QString CallHistoryModel::outcomeText(CallOutcome outcome)
{
    switch (outcome) {
    case CallOutcome::Answered:
        return tr("Answered");
    case CallOutcome::Missed:
        return tr("Missed");
    case CallOutcome::Rejected:
        return tr("Rejected");
    case CallOutcome::Quiet:
        return tr("Quiet");
    case CallOutcome::Busy:
        return tr("Busy");
    case CallOutcome::Message:
        return tr("Message");
    case CallOutcome::None:
        break;
    }
    return {};
}
