#include "inboundcalls.h"

#include <QLocale>
#include <QStringList>

InboundCalls::InboundCalls(QObject *parent)
    : QAbstractListModel(parent)
{ }

void InboundCalls::addCall(const InboundCall &call)
{
    beginInsertRows({}, 0, 0);
    m_calls.push_back(call);
    endInsertRows();
}

void InboundCalls::updateCall(const InboundCall &call)
{
    // The newest first: an update is for a call that rings now.
    for (std::size_t i = m_calls.size(); i-- > 0;) {
        if (m_calls[i].when == call.when) {
            m_calls[i] = call;
            const QModelIndex changed = index(int(m_calls.size() - 1 - i));
            emit dataChanged(changed, changed);
            return;
        }
    }
}

const InboundCall &InboundCalls::call(int row) const
{
    return m_calls[m_calls.size() - 1 - std::size_t(row)];
}

int InboundCalls::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_calls.size());
}

QVariant InboundCalls::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const InboundCall &listed = call(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return listed.entry;
    case Qt::ToolTipRole: {
        const QLocale locale;
        QStringList lines {locale.toString(listed.when.date(), QLocale::LongFormat) + u' '
                           + listed.when.time().toString(u"hh:mm:ss")};
        if (!listed.name.isEmpty())
            lines << listed.name;
        else if (!listed.networkName.isEmpty())
            lines << listed.networkName;
        lines << (m_numberShown ? m_numberShown(listed.number) : listed.number);
        if (!m_messagesLine.isEmpty())
            lines << m_messagesLine;
        return lines.join(u'\n');
    }
    case CallRole:
        return QVariant::fromValue(listed);
    default:
        return {};
    }
}
