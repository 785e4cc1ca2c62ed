#include "keypadentry.h"

#include "phonebook/phonebook.h"
#include "remote/fields.h"
#include "remotelog.h"

#include <array>

namespace {

// The characters each key steps through in letter mode, indexed by key 1..9. Key 1 carries
// punctuation, the double quote and the pound sign among it.
const std::array<QStringView, 10> &keyCycles()
{
    static const std::array<QStringView, 10> cycles = {
            u"",    u"-?!,.:\"'&$\u00a3()/%@_=",
            u"abc", u"def",
            u"ghi", u"jkl",
            u"mno", u"pqrs",
            u"tuv", u"wxyz",
    };
    return cycles;
}

// The last character of the tone field, or none; keeps no copy of the text, so the next
// change to the field does not have to copy it all.
QChar lastCharacter(const QString &text) { return text.isEmpty() ? QChar() : text.back(); }

bool isKeyDigit(const QString &code)
{
    return code.size() == 1 && code.at(0) >= u'0' && code.at(0) <= u'9';
}

} // namespace

KeypadEntry::KeypadEntry(Fields &fields, PhoneBook &book)
    : m_fields(fields)
    , m_book(book)
{ }

void KeypadEntry::KeypadCode(const QString &code)
{
    qCDebug(lcRemote) << "key code" << code;
    QString text = code;

    if (text == u"*") {
        // "*" ends what was typed: a number starts letter mode, a name goes back to digits.
        text.clear();
        const bool letters = m_fields.alpha();
        m_fields.setAlpha(!letters);
        const QString typed = m_fields.special();
        if (!typed.isEmpty()) {
            if (letters)
                m_fields.setToName(typed);
            else
                m_fields.setToDial(typed);
            m_fields.setSpecial(QString());
        }
    }

    if (text == u"#") {
        text.clear();
        if (m_fields.alpha()) {
            text = QStringLiteral(" ");
        } else {
            const QString name = m_fields.toName();
            const QString number = m_fields.toDial();
            if (!name.isEmpty() && !number.isEmpty()) {
                qCDebug(lcRemote) << "storing entry from the keypad" << name << number;
                m_book.AddEntry(name, number);
            }
        }
    }

    // The modem's busy report; it is never typed text.
    if (text == u"b")
        text.clear();

    if (m_fields.alpha() && isKeyDigit(text))
        text = letterFor(text.at(0));

    if (!text.isEmpty())
        m_fields.appendSpecial(text);
}

QString KeypadEntry::letterFor(QChar key)
{
    if (key == u'0') {
        m_newLetter = true;
        return {};
    }
    const QStringView cycle = keyCycles()[key.unicode() - u'0'];
    if (m_newLetter) {
        m_newLetter = false;
        return cycle.first(1).toString();
    }
    const qsizetype at = cycle.indexOf(lastCharacter(m_fields.special()));
    if (at < 0)
        return cycle.first(1).toString();
    m_fields.chopSpecial(1);
    return cycle.mid((at + 1) % cycle.size(), 1).toString();
}

void KeypadEntry::copyTone()
{
    // Unlike "*", this copies an empty tone field too and leaves the mode alone.
    if (m_fields.alpha())
        m_fields.setToName(m_fields.special());
    else
        m_fields.setToDial(m_fields.special());
    m_fields.setSpecial(QString());
}
