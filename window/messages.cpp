#include "messages.h"

#include <common/console.h>

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QQueue>
#include <QRegularExpression>

namespace Messages {
namespace {
    std::function<void(const Message &)> &interceptor()
    {
        static std::function<void(const Message &)> instance;
        return instance;
    }

    QQueue<bool> &questionAnswers()
    {
        static QQueue<bool> answers;
        return answers;
    }

    QQueue<QString> &fileAnswers()
    {
        static QQueue<QString> answers;
        return answers;
    }

    QQueue<int> &choiceAnswers()
    {
        static QQueue<int> answers;
        return answers;
    }

    // "vCard 4.0 (*.vcf)" gives "vcf".
    QString suffixOf(const QString &filter)
    {
        static const QRegularExpression pattern(QStringLiteral("\\*\\.(\\w+)"));
        return pattern.match(filter).captured(1);
    }
} // namespace

QString windowTitle(const QString &what)
{
    // The desktop adds the program's name to a title that does not end with it, joined with
    // a dash of its own choosing; given here, it is the same on every desktop.
    static const QString name = QStringLiteral("Varnel");
    if (what.isEmpty() || what.endsWith(name))
        return what.isEmpty() ? name : what;
    return what + QStringLiteral(" \u2014 ") + name;
}

void setInterceptor(std::function<void(const Message &)> function)
{
    interceptor() = std::move(function);
    questionAnswers().clear();
    fileAnswers().clear();
    choiceAnswers().clear();
}

void answerNextQuestion(bool accept) { questionAnswers().enqueue(accept); }

void answerNextFileChoice(const QString &fileName) { fileAnswers().enqueue(fileName); }

void answerNextChoice(int option) { choiceAnswers().enqueue(option); }

void warn(QWidget *parent, const QString &title, const QString &text)
{
    if (interceptor()) {
        interceptor()({Kind::Warning, title, text});
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Warning, windowTitle(title), text, QMessageBox::Ok,
                                parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

void fatal(QWidget *parent, const QString &title, const QString &text)
{
    Console::error(text);
    if (interceptor()) {
        interceptor()({Kind::Fatal, title, text});
        return;
    }
    QMessageBox::critical(parent, windowTitle(title), text);
}

bool ask(QWidget *parent, const QString &title, const QString &text, const QString &details,
         const QString &accept)
{
    if (interceptor()) {
        interceptor()({Kind::Question, title, text, details});
        return !questionAnswers().isEmpty() && questionAnswers().dequeue();
    }
    QMessageBox box(QMessageBox::Question, windowTitle(title), text, QMessageBox::Cancel, parent);
    QPushButton *acceptButton = box.addButton(accept, QMessageBox::AcceptRole);
    box.setDefaultButton(acceptButton);
    box.setDetailedText(details);
    box.exec();
    return box.clickedButton() == acceptButton;
}

void askThen(QWidget *parent, const QString &title, const QString &text, const QString &accept,
             std::function<void(bool accepted)> answered)
{
    if (interceptor()) {
        interceptor()({Kind::Question, title, text});
        answered(!questionAnswers().isEmpty() && questionAnswers().dequeue());
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Question, windowTitle(title), text,
                                QMessageBox::Cancel, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *acceptButton = box->addButton(accept, QMessageBox::AcceptRole);
    box->setDefaultButton(acceptButton);
    QObject::connect(box, &QDialog::finished, box,
                     [box, acceptButton, answered = std::move(answered)] {
                         answered(box->clickedButton() == acceptButton);
                     });
    box->open();
}

QString chooseFileToOpen(QWidget *parent, const QString &title, const QStringList &filters)
{
    if (interceptor()) {
        interceptor()({Kind::ChooseFile, title, filters.join(QStringLiteral(";;"))});
        return fileAnswers().isEmpty() ? QString() : fileAnswers().dequeue();
    }
    return QFileDialog::getOpenFileName(parent, windowTitle(title), QDir::homePath(),
                                        filters.join(QStringLiteral(";;")));
}

QString chooseFileToSave(QWidget *parent, const QString &title, const QString &suggested,
                         const QStringList &filters)
{
    if (interceptor()) {
        interceptor()({Kind::ChooseFile, title, filters.join(QStringLiteral(";;")), suggested});
        return fileAnswers().isEmpty() ? QString() : fileAnswers().dequeue();
    }
    QFileDialog dialog(parent, windowTitle(title), QDir(QDir::homePath()).filePath(suggested));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(suffixOf(filters.value(0)));
    QObject::connect(
            &dialog, &QFileDialog::filterSelected, &dialog,
            [&dialog](const QString &filter) { dialog.setDefaultSuffix(suffixOf(filter)); });
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

void chooseFileToSaveThen(QWidget *parent, const QString &title, const QString &suggested,
                          const QStringList &filters,
                          std::function<void(const QString &fileName)> chosen)
{
    if (interceptor()) {
        interceptor()({Kind::ChooseFile, title, filters.join(QStringLiteral(";;")), suggested});
        if (!fileAnswers().isEmpty())
            chosen(fileAnswers().dequeue());
        return;
    }
    auto *dialog =
            new QFileDialog(parent, windowTitle(title), QDir(QDir::homePath()).filePath(suggested));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilters(filters);
    dialog->setDefaultSuffix(suffixOf(filters.value(0)));
    QObject::connect(dialog, &QFileDialog::filterSelected, dialog, [dialog](const QString &filter) {
        dialog->setDefaultSuffix(suffixOf(filter));
    });
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, std::move(chosen));
    dialog->open();
}

int choose(QWidget *parent, const QString &title, const QString &text, const QStringList &options)
{
    if (interceptor()) {
        interceptor()({Kind::Choice, title, text, options.join(u'\n')});
        return choiceAnswers().isEmpty() ? -1 : choiceAnswers().dequeue();
    }
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Cancel, parent);
    QList<QPushButton *> buttons;
    for (const QString &option : options)
        buttons << box.addButton(option, QMessageBox::AcceptRole);
    if (!buttons.isEmpty())
        box.setDefaultButton(buttons.first());
    box.exec();
    return int(buttons.indexOf(box.clickedButton()));
}

void inform(QWidget *parent, const QString &title, const QString &text)
{
    if (interceptor()) {
        interceptor()({Kind::Information, title, text});
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

} // namespace Messages
