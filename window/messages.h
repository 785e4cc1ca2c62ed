#pragma once

#include <QString>

#include <functional>

class QWidget;

// Every message the program shows goes through here, so tests can read them instead of
// answering a dialog.
namespace Messages {

enum class Kind {
    Warning, // shown without blocking: the modem's bytes go on being read
    Fatal, // the program ends after it: also written to standard error
};

struct Message
{
    Kind kind;
    QString title;
    QString text;
};

void warn(QWidget *parent, const QString &title, const QString &text);
// Blocks until the user has read it, unless intercepted.
void fatal(QWidget *parent, const QString &title, const QString &text);

// Sends messages to interceptor instead of a dialog; an empty function restores dialogs.
void setInterceptor(std::function<void(const Message &)> interceptor);

} // namespace Messages
