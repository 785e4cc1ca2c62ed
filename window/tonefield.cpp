#include "tonefield.h"

#include <QScopedValueRollback>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

constexpr QChar Ellipsis = u'\u2026';

// How the field holds a character: a CR or LF starts a new paragraph.
QChar shown(QChar c) { return c == u'\r' || c == u'\n' ? QChar::ParagraphSeparator : c; }

} // namespace

ToneField::ToneField(QWidget *parent)
    : QPlainTextEdit(parent)
{
    connect(document(), &QTextDocument::contentsChanged, this, [this] {
        if (!m_updating)
            takeEdit();
    });
}

void ToneField::setText(const QString &text)
{
    m_text = text;
    showAgain();
}

void ToneField::append(const QString &text)
{
    m_text += text;
    const qsizetype shownLength = m_text.size() - m_shownFrom;
    if (shownLength <= (isCut() ? 2 * ShownTail : ShownWhole))
        showAtEnd(text);
    else
        showAgain();
}

void ToneField::chop(qsizetype count)
{
    count = qMin(count, m_text.size());
    m_text.chop(count);
    if (isCut() && m_text.size() - m_shownFrom < ShownTail / 2) {
        showAgain();
        return;
    }
    QScopedValueRollback updating(m_updating, true);
    // By position, not by character: a character of several positions is the user's doing.
    const int end = document()->characterCount() - 1;
    QTextCursor cursor(document());
    cursor.setPosition(end - int(count));
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

void ToneField::showAgain()
{
    QScopedValueRollback updating(m_updating, true);
    m_shownFrom = m_text.size() > ShownWhole ? m_text.size() - ShownTail : 0;
    // Cleared rather than set: setPlainText() would make one paragraph break of a CR LF.
    clear();
    setReadOnly(isCut());
    setToolTip(isCut() ? tr("%n characters before these are not shown; \"Copy\" moves them all.",
                            nullptr, int(m_shownFrom))
                       : QString());
    if (isCut())
        showAtEnd(QStringView(&Ellipsis, 1));
    showAtEnd(QStringView(m_text).sliced(m_shownFrom));
    moveCursor(QTextCursor::End);
}

void ToneField::showAtEnd(QStringView text)
{
    QScopedValueRollback updating(m_updating, true);
    // The user's own edits can be undone; the keys' are not theirs to undo.
    document()->setUndoRedoEnabled(false);
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // Each CR and LF a paragraph of its own, so every character holds one position.
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != u'\r' && text[i] != u'\n')
            continue;
        if (i > start)
            cursor.insertText(text.sliced(start, i - start).toString());
        if (i < text.size())
            cursor.insertBlock();
        start = i + 1;
    }
    document()->setUndoRedoEnabled(true);
    if (textCursor().atEnd())
        ensureCursorVisible();
}

void ToneField::takeEdit()
{
    if (isCut())
        return;
    // What the user changed is what differs between the
    // field and the text it showed; the rest keeps its characters as the keys gave them.
    const QString now = document()->toRawText();
    const qsizetype common = qMin(now.size(), m_text.size());
    qsizetype head = 0;
    while (head < common && now[head] == shown(m_text[head]))
        ++head;
    qsizetype tail = 0;
    while (tail < common - head
           && now[now.size() - 1 - tail] == shown(m_text[m_text.size() - 1 - tail]))
        ++tail;
    QString typed = now.sliced(head, now.size() - head - tail);
    typed.replace(QChar::ParagraphSeparator, u'\n');
    m_text.replace(head, m_text.size() - head - tail, typed);
}
