#include "screeningrule.h"

#include <QCoreApplication>

namespace {
QString tr(const char *text) { return QCoreApplication::translate("ScreeningRule", text); }

bool isSeparator(QChar c)
{
    return c == u' ' || c == u'-' || c == u'.' || c == u'(' || c == u')' || c == u'\t';
}

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }
} // namespace

QString ScreeningRule::actionName(Action action)
{
    switch (action) {
    case Action::Ring:
        return QStringLiteral("ring");
    case Action::Quiet:
        return QStringLiteral("quiet");
    case Action::Message:
        return QStringLiteral("message");
    case Action::Announce:
        return QStringLiteral("announce");
    case Action::Reject:
        break;
    }
    return QStringLiteral("reject");
}

std::optional<ScreeningRule::Action> ScreeningRule::actionFromName(QStringView name)
{
    for (const Action action : {Action::Ring, Action::Quiet, Action::Reject, Action::Message,
                                Action::Announce}) {
        if (name.compare(actionName(action), Qt::CaseInsensitive) == 0)
            return action;
    }
    return std::nullopt;
}

QString ScreeningRule::comparable(QStringView number)
{
    QString key;
    key.reserve(number.size());
    for (const QChar c : number) {
        if (!isSeparator(c))
            key += c;
    }
    return key;
}

std::optional<ScreeningRule::Pattern> ScreeningRule::readPattern(QStringView text, QString *why)
{
    const QStringView word = text.trimmed();
    if (word.compare(u"P", Qt::CaseInsensitive) == 0)
        return Pattern {Kind::Withheld, QStringLiteral("P"), 0};
    if (word.compare(u"O", Qt::CaseInsensitive) == 0)
        return Pattern {Kind::Unavailable, QStringLiteral("O"), 0};
    if (word == u"-")
        return Pattern {Kind::NoCallerId, QStringLiteral("-"), 0};

    QString key = comparable(word);
    const bool prefix = key.endsWith(u'*');
    if (prefix)
        key.chop(1);
    const qsizetype firstDigit = key.startsWith(u'+') ? 1 : 0;
    int digits = 0;
    for (qsizetype i = firstDigit; i < key.size(); ++i) {
        if (!isDigit(key[i])) {
            if (why)
                *why = tr("\"%1\" is neither a number, a prefix ending in *, nor P, O or -")
                               .arg(word);
            return std::nullopt;
        }
        ++digits;
    }
    if (digits == 0) {
        if (why)
            *why = word.isEmpty() ? tr("the pattern is empty")
                                  : tr("\"%1\" holds no digit").arg(word);
        return std::nullopt;
    }
    return Pattern {prefix ? Kind::Prefix : Kind::Number, key, digits};
}
