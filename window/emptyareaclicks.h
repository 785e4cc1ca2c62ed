#pragma once

#include <QObject>

class QAbstractItemView;

// A list is clicked as a whole: a click or double-click on its empty area, below the last
// item, counts as one on the current item, and leaves the current item and the selection as
// they were (a view of its own would clear the selection, so a following "Delete" would
// remove nothing). It counts only when that item is selected too: Qt makes the first item
// current, unselected, when Tab gives the list the focus, and nobody chose that one. The
// view's own signals still report clicks on items.
class EmptyAreaClicks : public QObject
{
    Q_OBJECT
public:
    explicit EmptyAreaClicks(QAbstractItemView *view);

signals:
    void clicked();
    void doubleClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Whether the current item is one the user chose: current and selected.
    bool chosenItem() const;

    QAbstractItemView *m_view;
    QObject *m_viewport;
    bool m_pressed = false; // a press on the empty area waits for its release
    bool m_swallowRelease = false; // the release ending a double-click there
};
