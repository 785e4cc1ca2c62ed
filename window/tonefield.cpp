#include "tonefield.h"

#include <QEvent>
#include <QScopedValueRollback>
#include <QTextCursor>
#include <QTextDocument>

namespace {

constexpr QChar Ellipsis = u'\u2026';

// How the field holds a character: a CR or LF starts a new paragraph.
QChar shown(QChar c) { return c == u'\r' || c == u'\n' ? QChar::ParagraphSeparator : c; }

// Events with which the user may change the field's text.
bool mayEdit(const QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::ContextMenu:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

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
    scheduleShow();
}

void ToneField::chop(qsizetype count)
{
    m_text.chop(qMin(count, m_text.size()));
    m_shownValid = qBound(qsizetype(0), m_text.size() - m_shownFrom, m_shownValid);
    scheduleShow();
}

bool ToneField::event(QEvent *event)
{
    // The user edits what the text is now, not what was last shown.
    if (mayEdit(event))
        showChanges();
    return QPlainTextEdit::event(event);
}

bool ToneField::viewportEvent(QEvent *event)
{
    if (mayEdit(event))
        showChanges();
    return QPlainTextEdit::viewportEvent(event);
}

void ToneField::scheduleShow()
{
    if (m_showScheduled)
        return;
    m_showScheduled = true;
    QMetaObject::invokeMethod(this, &ToneField::showChanges, Qt::QueuedConnection);
}

void ToneField::showChanges()
{
    if (!m_showScheduled)
        return;
    m_showScheduled = false;
    const qsizetype length = m_text.size() - m_shownFrom;
    const bool fits =
            isCut() ? length >= ShownTail / 2 && length <= 2 * ShownTail : length <= ShownWhole;
    if (!fits) {
        showAgain();
        return;
    }
    QScopedValueRollback updating(m_updating, true);
    if (m_shownValid < m_shownLength) {
        // By position, not by character: one character of the user's may take two.
        const int end = document()->characterCount() - 1;
        QTextCursor cursor(document());
        cursor.setPosition(end - int(m_shownLength - m_shownValid));
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    showAtEnd(QStringView(m_text).sliced(m_shownFrom + m_shownValid));
    m_shownLength = m_shownValid = length;
}

void ToneField::showAgain()
{
    QScopedValueRollback updating(m_updating, true);
    m_showScheduled = false;
    m_shownFrom = m_text.size() > ShownWhole ? m_text.size() - ShownTail : 0;
    m_shownLength = m_shownValid = m_text.size() - m_shownFrom;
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
    if (text.isEmpty())
        return;
    // The user's own edits can be undone; the keys' are not theirs to undo.
    document()->setUndoRedoEnabled(false);
    QTextCursor cursor(document());
    // In one edit block the paragraph is laid out once, at its end, not also for each move
    // of the cursor: a key costs one layout of the line it lands on.
    cursor.beginEditBlock();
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
    cursor.endEditBlock();
    document()->setUndoRedoEnabled(true);
    if (textCursor().atEnd())
        ensureCursorVisible();
}

void ToneField::takeEdit()
{
    if (isCut())
        return;
    // What the user changed is what differs between the field and the text it showed; the
    // rest keeps its characters as the keys gave them.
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
    m_shownLength = m_shownValid = m_text.size();
}
