#pragma once

#include "callsfile.h"

#include <remote/inboundcall.h>

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class MessageBox;
class PhoneBook;

// calls.csv as the history window lists it: newest call first, the names as the phone book
// has them now (an entry saved after a call names that caller), and only the calls that match
// the filters. Lives as long as the window; nothing else holds the file in memory.
class CallHistoryModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column {
        DateColumn,
        TimeColumn,
        NameColumn,
        NumberColumn,
        CallsColumn,
        OutcomeColumn,
        MessageColumn, // a message's length, or that it was deleted or is missing
        ColumnCount
    };
    enum Role {
        UnheardRole = Qt::UserRole, // of MessageColumn: true for a message not yet played
    };

    explicit CallHistoryModel(const PhoneBook &book, QObject *parent = nullptr);

    // Reads the file; the error text when it could not, with the list left empty.
    std::optional<QString> load(const CallsFile &file);
    // Puts a call written while the window is open at the top, as the file now ends with it.
    void addCall(const CallsFile::Call &call);
    // The same for a call whose outcome is not known.
    void addCall(const InboundCall &call);

    // Shows only the calls whose date, time, name or number contains each word of text,
    // letter case and accents aside; a private caller's number is the words shown for it.
    // An empty text shows all.
    void setFilterText(const QString &text);
    // Shows only the calls of that outcome, together with the text filter; nothing shows all.
    void setOutcomeFilter(std::optional<CallOutcome> outcome);
    // How the number column shows numbers; the filter, copies and recalls keep them as
    // received.
    void setNumberShown(InboundCall::NumberShown shown);
    std::optional<CallOutcome> outcomeFilter() const { return m_outcomeFilter; }
    // Where the messages of the calls are; the message column stays empty without it. The box
    // must outlive the model.
    void setMessageBox(const MessageBox *box);

    // The word the window shows for an outcome, in the user's language; empty for None.
    static QString outcomeText(CallOutcome outcome);

    int callCount() const { return int(m_calls.rows.size()); }
    int damagedLines() const { return m_calls.damaged; }
    // The call shown in row, with the name shown for it.
    CallsFile::Call callAt(int row) const;
    // How many calls of the whole history came from the number shown in row.
    int callsFromNumber(int row) const;
    // The file name of the message left in the call shown in row; empty when none was.
    QString messageAt(int row) const;
    // How many times every caller's name was looked up in the phone book since the model was
    // made: once at loading and once for each change of the book that can rename a caller.
    int nameResolutions() const { return m_nameResolutions; }

    // Writes the shown rows, in the order shown, as calls.csv is written. The error text when
    // the file could not be written.
    std::optional<QString> exportCsv(const QString &filePath) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    void indexCallers();
    void resolveNames();
    void refreshNames();
    static QString storedName(const CallsFile::Parsed::Caller &caller);
    QString shownName(const CallsFile::Parsed::Caller &caller) const;
    void applyFilter();
    bool hasShownOutcome(const CallsFile::Parsed::Row &row) const;
    bool rowMatches(const CallsFile::Parsed::Row &row);
    QStringList filterWords() const;
    void indexSearchTexts();
    QString searchText(qsizetype caller) const;
    int fileRow(int row) const;
    QVariant messageData(const CallsFile::Parsed::Row &row, int role) const;
    void messagesChanged();

    const PhoneBook &m_book;
    CallsFile::Parsed m_calls;
    QStringList m_shownNames; // per caller: the phone book's name now, else the stored one
    QList<qint32> m_numberOf; // per caller: index into m_callsPerNumber
    QList<qint32> m_callsPerNumber;
    QHash<QString, qint32> m_numberIndex;
    QStringList m_searchTexts; // per caller, once filtered: name and number as the filter sees them
    int m_namesFromSlots = 0; // the book's slots when the names were last looked up
    int m_nameResolutions = 0;
    bool m_filtered = false;
    std::vector<qint32> m_shown; // when filtered: the file rows shown, newest first
    QString m_filterText;
    std::optional<CallOutcome> m_outcomeFilter;
    InboundCall::NumberShown m_numberShown;
    const MessageBox *m_messages = nullptr;
    // Per caller, once its row was shown: the message's length in seconds, -1 when the file
    // is not there. Only rows in view are looked at, so a long history opens as fast.
    mutable QHash<qint32, int> m_messageSeconds;
};
