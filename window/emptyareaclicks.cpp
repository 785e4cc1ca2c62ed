#include "emptyareaclicks.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QMouseEvent>

EmptyAreaClicks::EmptyAreaClicks(QAbstractItemView *view)
    : QObject(view)
    , m_view(view)
    , m_viewport(view->viewport())
{
    m_viewport->installEventFilter(this);
}

bool EmptyAreaClicks::eventFilter(QObject *watched, QEvent *event)
{
    // Compared with the viewport remembered at the start: while the view is being destroyed,
    // its viewport still sends events here, and the view is no longer one to ask.
    if (watched != m_viewport)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton
            || m_view->indexAt(mouse->position().toPoint()).isValid())
            return false;
        m_view->setFocus(Qt::MouseFocusReason);
        if (event->type() == QEvent::MouseButtonPress) {
            m_pressed = true;
        } else {
            m_pressed = false;
            m_swallowRelease = true;
            if (chosenItem())
                emit doubleClicked();
        }
        return true;
    }
    case QEvent::MouseMove:
        // Dragging from the empty area would select a range from wherever the last press was.
        return m_pressed || m_swallowRelease;
    case QEvent::MouseButtonRelease: {
        if (static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton)
            return false;
        const bool clicked = m_pressed;
        const bool swallowed = m_pressed || m_swallowRelease;
        m_pressed = m_swallowRelease = false;
        if (clicked && chosenItem())
            emit this->clicked();
        return swallowed;
    }
    default:
        return false;
    }
}

bool EmptyAreaClicks::chosenItem() const
{
    const QModelIndex current = m_view->currentIndex();
    return current.isValid() && m_view->selectionModel()->isSelected(current);
}
