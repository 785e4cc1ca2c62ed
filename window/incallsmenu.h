#pragma once

#include <QObject>
#include <QPersistentModelIndex>
#include <QPoint>

class QAbstractItemView;
class QMenu;
class VarnelMenu;

// The context menu of the inbound calls list: Call back, Copy number, Add to phone book and
// Call history... The window decides what each does; the menu only knows which call it was
// opened on, also when newer calls have been listed above it meanwhile. A caller without a
// number has nothing to call back, copy or save. The Menu key opens the Varnel menu instead,
// headed by the current call's actions.
class InCallsMenu : public QObject
{
    Q_OBJECT
public:
    InCallsMenu(QAbstractItemView *inCalls, VarnelMenu *varnelMenu);

signals:
    void callBackRequested(const QModelIndex &call);
    void copyNumberRequested(const QModelIndex &call);
    void addToBookRequested(const QModelIndex &call);
    void historyRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void addCallActions(QMenu *menu, const QPersistentModelIndex &call);
    void popup(const QPersistentModelIndex &call, const QPoint &globalPos);

    QAbstractItemView *m_inCalls;
    VarnelMenu *m_varnelMenu;
};
