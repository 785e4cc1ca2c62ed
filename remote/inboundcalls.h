#pragma once

#include "inboundcall.h"

#include <QAbstractListModel>

#include <deque>

// The calls listed in InCalls, newest first. Calls are kept in the order they came, so a new
// one is appended at the end and shown at row 0: listing a call costs the same with ten calls
// listed or a hundred thousand.
class InboundCalls : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        CallRole = Qt::UserRole, // the whole InboundCall of the row
    };

    explicit InboundCalls(QObject *parent = nullptr);

    // Puts call at the top of the list, row 0.
    void addCall(const InboundCall &call);
    // The listed call of the same time learned more of its caller; its entry stays.
    void updateCall(const InboundCall &call);
    // The call shown at row; row must be valid.
    const InboundCall &call(int row) const;
    // How the tooltips show numbers; the entries keep them as received.
    void setNumberShown(InboundCall::NumberShown shown) { m_numberShown = std::move(shown); }
    // A line every tooltip ends with, such as "2 unheard messages"; none while it is empty.
    void setMessagesLine(const QString &line) { m_messagesLine = line; }

    int rowCount(const QModelIndex &parent = {}) const override;
    // The listed entry; as its tooltip the date and time, the name matched and the whole
    // number, which the entry's text leaves out or shortens.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    std::deque<InboundCall> m_calls; // oldest first
    InboundCall::NumberShown m_numberShown;
    QString m_messagesLine;
};
