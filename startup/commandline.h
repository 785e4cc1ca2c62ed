#pragma once

#include "commandsetchoice.h"
#include "rulescommand.h"

#include <contacts/contactscommand.h>

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What the user chose when starting the program. Unset choices fall back on the settings
// file, then on the defaults.
struct CommandLine
{
    QString portName; // empty: the remembered port, else the platform's first
    std::optional<CommandSetChoice> commandSet;
    bool listPorts = false;
    // Run on the modem simulator in a child process instead of a serial port.
    bool simulate = false;
    // Write every byte exchanged with the modem to standard error, or to traceFile.
    bool trace = false;
    QString traceFile;
    // From a tel: link or --dial, checked: for ToDial of the Varnel that runs.
    QString dialNumber;
    // Contacts into or out of the phone book file, then exit: no port, no window.
    std::optional<ContactsCommand::Action> contacts;
    QString contactsFile;
    // Screening rules changed in or listed from the rules file, then exit: no port, no window.
    std::optional<RulesCommand::Action> rules;
    QString rulesPattern; // checked: one of the forms a rule takes
    // Watch the calls of the NCID server at ncidHost instead of opening a modem; empty: the
    // modem.
    QString ncidHost;
    quint16 ncidPort = 0;
    // Announce inbound calls on the desktop (--no-notify turns it off).
    bool notify = true;
};

// Reads the arguments strictly, before any application object exists, so that a mistake is
// told the same way with or without a display.
class CommandLineParser
{
public:
    enum class Outcome {
        Run,
        Help, // print helpText() and end with status 0
        Version,
        UsageError, // print errorText() and helpText() on standard error, status 2
    };

    CommandLineParser();

    // arguments as main() got them, the program first.
    Outcome parse(const QStringList &arguments);
    const CommandLine &options() const { return m_options; }
    QString errorText() const { return m_error; }
    QString helpText() const { return m_parser.helpText(); }

private:
    // An option and how its value fills CommandLine: empty, or the reason it cannot.
    struct OptionRule
    {
        QCommandLineOption option;
        std::function<QString(CommandLine &options, const QString &value)> apply;
    };

    QString takePositional(const QString &argument);
    static QString checkCombinations(const CommandLine &options);

    QCommandLineParser m_parser;
    QList<OptionRule> m_rules;
    CommandLine m_options;
    QString m_error;
};
