#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// Every message the program shows goes through here, so tests can read them instead of
// answering a dialog.
namespace Messages {

enum class Kind {
    Warning, // shown without blocking: the modem's bytes go on being read
    Fatal, // the program ends after it: also written to standard error
    Question, // asks before something is done
    ChooseFile, // a file to read or to write
    Choice, // one of a few ways to go on; details holds them, one a line
    Information, // what was done, shown without blocking
};

struct Message
{
    Kind kind;
    QString title;
    QString text;
    QString details = {};
};

// The title of a window other than the main one: what it is, then the program, as in
// "Phone book not saved — Varnel". A title that names the program already stays as it is.
QString windowTitle(const QString &what);

// The titles given below say what the window is; the program's name is added when shown.
void warn(QWidget *parent, const QString &title, const QString &text);
// Blocks until the user has read it, unless intercepted.
void fatal(QWidget *parent, const QString &title, const QString &text);

// Asks with a button for accept and one for cancel; true when the user accepted. details can
// be unfolded below the text.
bool ask(QWidget *parent, const QString &title, const QString &text, const QString &details,
         const QString &accept);
// As ask(), without a loop of its own: answered runs once the user has chosen, and the modem's
// bytes go on being read and its replies awaited meanwhile. The question blocks only parent.
void askThen(QWidget *parent, const QString &title, const QString &text, const QString &accept,
             std::function<void(bool accepted)> answered);
// A file to read; empty when the user cancelled. filters as QFileDialog takes them.
QString chooseFileToOpen(QWidget *parent, const QString &title, const QStringList &filters);
// A file to write, suggested the name given; the extension of the filter chosen is added to
// a name without one. Empty when the user cancelled.
QString chooseFileToSave(QWidget *parent, const QString &title, const QString &suggested,
                         const QStringList &filters);

// As chooseFileToSave(), without a loop of its own: chosen runs with the file once the user
// has chosen one, and not at all when the user cancelled.
void chooseFileToSaveThen(QWidget *parent, const QString &title, const QString &suggested,
                          const QStringList &filters,
                          std::function<void(const QString &fileName)> chosen);

// Asks which of options to take, each a button, the first the default; its index, or -1
// when the user cancelled.
int choose(QWidget *parent, const QString &title, const QString &text, const QStringList &options);
// Says what was done, without blocking.
void inform(QWidget *parent, const QString &title, const QString &text);

// Sends messages to interceptor instead of a dialog; an empty function restores dialogs.
void setInterceptor(std::function<void(const Message &)> interceptor);
// While intercepted, the answers to the next questions and file choices, in order; with none
// queued the user is taken to have cancelled.
void answerNextQuestion(bool accept);
void answerNextFileChoice(const QString &fileName);
void answerNextChoice(int option);

} // namespace Messages
