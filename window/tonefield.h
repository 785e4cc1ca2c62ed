#pragma once

#include <QPlainTextEdit>
#include <QString>

// The tone field, Special: the text the caller's keys typed, held exactly as the keys gave it,
// and shown in a multi-line field. The field's own text is not the store: it would turn a
// no-break space into a space and a CR into a line feed on the way to ToDial, ToName and the
// phone book. What the user edits in the field goes into the held text, and a key changes
// only the end of what is shown, so it costs the same however long the text has grown.
//
// A text far longer than anything typed by hand (a flood of key codes) shows only its last
// part, read-only, after an ellipsis; "Copy" and "*" still move the whole text.
class ToneField : public QPlainTextEdit
{
    Q_OBJECT
public:
    // Up to this many characters show whole; beyond, the last ShownTail or more do.
    static constexpr qsizetype ShownWhole = 512;
    static constexpr qsizetype ShownTail = 256;

    explicit ToneField(QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    void append(const QString &text);
    // Removes the last count characters (all, when there are fewer).
    void chop(qsizetype count);

    // Whether only the end of the text is shown.
    bool isCut() const { return m_shownFrom > 0; }

private:
    void showAgain();
    void showAtEnd(QStringView text);
    void takeEdit();

    QString m_text;
    qsizetype m_shownFrom = 0; // the first character shown
    bool m_updating = false; // the field is being changed to show m_text, not by the user
};
