#pragma once

#include <QPlainTextEdit>
#include <QString>

// The tone field, Special: the text the caller's keys typed, held exactly as the keys gave it,
// and shown in a multi-line field. The field's own text is not the store: it would turn a
// no-break space into a space and a CR into a line feed on the way to ToDial, ToName and the
// phone book. What the user edits in the field goes into the held text.
//
// Keys change the held text at once and what is shown on the next pass of the event loop,
// at its end only: a burst of a thousand key codes costs one small change of the field, and
// a key costs the same however long the text has grown. A text far longer than anything
// typed by hand shows only its last part, read-only, after an ellipsis; "Copy" and "*" still
// move the whole text.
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

protected:
    bool event(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    void scheduleShow();
    void showChanges();
    void showAgain();
    void showAtEnd(QStringView text);
    void takeEdit();

    QString m_text;
    qsizetype m_shownFrom = 0; // the first character shown
    qsizetype m_shownLength = 0; // the characters from there that the field holds
    qsizetype m_shownValid = 0; // of those, the ones still equal to the text's
    bool m_showScheduled = false;
    bool m_updating = false; // the field is being changed to show m_text, not by the user
};
