#pragma once

#include <QString>

class Fields;
class PhoneBook;

// Turns the remote party's key presses into text in the tone field, the way a phone keypad
// types letters, and lets the caller move that text into the number and name fields and
// store them as a phone book entry.
class KeypadEntry
{
public:
    explicit KeypadEntry(Fields &fields, PhoneBook &book);

    // One in-band key code: a single character, or empty when none followed the byte 16.
    void KeypadCode(const QString &code);
    // The same for a key as the modem link hands it, one Latin-1 character.
    void KeypadCode(QChar code) { KeypadCode(QString(code)); }
    // The "Copy" button: moves the tone field into the field of the current mode by hand.
    void copyTone();

    // True when the next letter key starts a new letter instead of changing the last one.
    bool NewLetter() const { return m_newLetter; }

private:
    QString letterFor(QChar key);

    Fields &m_fields;
    PhoneBook &m_book;
    bool m_newLetter = false;
};
