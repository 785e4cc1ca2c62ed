#include "messages.h"

#include <QMessageBox>

#include <cstdio>

namespace Messages {
namespace {
    std::function<void(const Message &)> &interceptor()
    {
        static std::function<void(const Message &)> instance;
        return instance;
    }
} // namespace

void setInterceptor(std::function<void(const Message &)> function)
{
    interceptor() = std::move(function);
}

void warn(QWidget *parent, const QString &title, const QString &text)
{
    if (interceptor()) {
        interceptor()({Kind::Warning, title, text});
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

void fatal(QWidget *parent, const QString &title, const QString &text)
{
    std::fprintf(stderr, "varnel: %s\n", qPrintable(text));
    std::fflush(stderr);
    if (interceptor()) {
        interceptor()({Kind::Fatal, title, text});
        return;
    }
    QMessageBox::critical(parent, title, text);
}

} // namespace Messages
