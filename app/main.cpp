// The program: the terminal answers first, then the window on the modem. Exit status 0 when
// the user ended it, 1 when the modem could not be used, 2 for a mistake on the command line.

#include "terminal.h"

#include <startup/launcher.h>
#include <startup/singleinstance.h>

#include <QApplication>

#include <memory>

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("varnel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VARNEL_VERSION));
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    // Before any application object: QApplication aborts without a display, and a mistake
    // must be told the same way with one or without.
    CommandLineParser parser;
    const CommandLineParser::Outcome outcome = parser.parse(arguments);
    if (const std::optional<int> status = Terminal::answer(argc, argv, parser, outcome))
        return *status;

    // A start that hands its request over needs no display.
    const CommandLine &options = parser.options();
    auto instance = std::make_unique<SingleInstance>();
    if (const std::optional<int> status =
                Terminal::handOverOrRunContacts(argc, argv, *instance, options))
        return *status;

    const QApplication app(argc, argv);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Varnel"));
    QGuiApplication::setDesktopFileName(QStringLiteral("varnel"));
    instance->serve();
    int status = 0;
    {
        Launcher launcher(options, instance.get());
        status = launcher.exec();
    }
    // The server's notifier belongs to this application object's event dispatcher.
    instance.reset();
    return status;
}
