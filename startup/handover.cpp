#include "handover.h"

#include "instancelog.h"
#include "singleinstance.h"

#include <window/form1.h>

#include <QApplication>
#include <QWidget>

#include <cstdio>

namespace {

void bringToFront(Form1 &form)
{
    // Still waiting for the modem: whatever the start shows meanwhile comes forward, and
    // the window follows when the modem answers.
    QList<QWidget *> windows;
    if (form.isVisible())
        windows << &form;
    else
        windows = QApplication::topLevelWidgets();
    for (QWidget *window : std::as_const(windows)) {
        if (!window->isVisible())
            continue;
        if (window->isMinimized())
            window->showNormal();
        window->raise();
        window->activateWindow();
    }
}

} // namespace

namespace HandOver {

std::optional<int> claim(SingleInstance &instance, const QString &number)
{
    switch (instance.claim(number)) {
    case SingleInstance::Role::First:
    case SingleInstance::Role::Alone:
        return std::nullopt;
    case SingleInstance::Role::HandedOver:
        std::fprintf(stderr, "varnel: %s\n",
                     qPrintable(number.isEmpty()
                                        ? QApplication::translate("HandOver",
                                                                  "Varnel already runs: its window "
                                                                  "was brought to the front.")
                                        : QApplication::translate(
                                                  "HandOver",
                                                  "%1 was handed to the Varnel already "
                                                  "running; press Call there to dial it.")
                                                  .arg(number)));
        return 0;
    case SingleInstance::Role::Failed:
        break;
    }
    std::fprintf(stderr, "varnel: %s\n", qPrintable(instance.errorString()));
    return 1;
}

void serve(SingleInstance &instance, Form1 &form, const QString &number)
{
    if (!number.isEmpty()) {
        form.setToDial(number);
        qCDebug(lcInstance) << "from this start: ToDial" << form.toDial();
    }
    QObject::connect(&instance, &SingleInstance::dialRequested, &form,
                     [&form](const QString &number) {
                         form.setToDial(number);
                         qCDebug(lcInstance) << "handed over: ToDial" << form.toDial();
                         bringToFront(form);
                     });
    QObject::connect(&instance, &SingleInstance::showRequested, &form, [&form] {
        qCDebug(lcInstance) << "handed over: show";
        bringToFront(form);
    });
}

} // namespace HandOver
