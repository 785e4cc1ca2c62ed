#include "commandline.h"

#include "telurl.h"

#include <modem/serialport.h>
#include <phonebook/phonebook.h>
#include <screening/rulefile.h>
#include <share/ncidwatcher.h>

#include <QCoreApplication>
#include <QFileInfo>

namespace {
QString tr(const char *text) { return QCoreApplication::translate("CommandLine", text); }

// The options QGuiApplication and QApplication take themselves (-style, -platform, ...):
// they stay in argv for the application object and are no mistake of the user's.
QStringList withoutToolkitOptions(const QStringList &arguments)
{
    static const QStringList withValue = {
            QStringLiteral("platform"),        QStringLiteral("platformpluginpath"),
            QStringLiteral("platformtheme"),   QStringLiteral("plugin"),
            QStringLiteral("qwindowgeometry"), QStringLiteral("geometry"),
            QStringLiteral("qwindowicon"),     QStringLiteral("icon"),
            QStringLiteral("qwindowtitle"),    QStringLiteral("title"),
            QStringLiteral("display"),         QStringLiteral("session"),
            QStringLiteral("style"),           QStringLiteral("stylesheet"),
    };
    static const QStringList flags = {QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                      QStringLiteral("nograb"), QStringLiteral("dograb")};
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == u"--") {
            kept << arguments.mid(i);
            break;
        }
        if (i == 0 || !argument.startsWith(u'-')) {
            kept << argument;
            continue;
        }
        // Qt takes "-style fusion", "--style fusion" and "-style=fusion" alike.
        const QString name = argument.mid(argument.startsWith(u"--") ? 2 : 1).section(u'=', 0, 0);
        if (withValue.contains(name)) {
            if (!argument.contains(u'='))
                ++i;
            continue;
        }
        if (!flags.contains(name))
            kept << argument;
    }
    return kept;
}

// A name of a serial device given without --port: /dev/ttyACM0, ttyUSB0, COM3.
std::optional<QString> asDeviceName(const QString &argument)
{
    if (argument.startsWith(u"/dev/"))
        return argument;
    if (argument.startsWith(u"tty") && !argument.contains(u'/'))
        return QStringLiteral("/dev/") + argument;
    if (argument.startsWith(u"COM", Qt::CaseInsensitive) && argument.size() > 3
        && argument.at(3).isDigit())
        return argument;
    return std::nullopt;
}

// The number of --dial or of a tel: link, checked: one that is not a telephone number is a
// usage error and never sent.
QString takeDialNumber(CommandLine &options, const QString &argument)
{
    if (!options.dialNumber.isEmpty())
        return tr("Only one number to dial at a time.");
    const TelUrl::Number number = TelUrl::parse(argument);
    if (!number.isValid())
        return tr("Cannot dial '%1': %2.").arg(TelUrl::printable(argument), number.error);
    options.dialNumber = number.number;
    return {};
}

// What an option without a value does: it turns one setting on, or off.
auto setsFlag(bool CommandLine::*flag, bool value = true)
{
    return [flag, value](CommandLine &options, const QString &) {
        options.*flag = value;
        return QString();
    };
}

QString takeContactsFile(CommandLine &options, ContactsCommand::Action action, const QString &file)
{
    if (options.contacts)
        return tr("--import and --export exclude each other: choose one.");
    options.contacts = action;
    options.contactsFile = file;
    return {};
}

// A pattern that is none of the forms a rule takes is a usage error: it never reaches the file.
QString takeRules(CommandLine &options, RulesCommand::Action action, const QString &pattern)
{
    if (options.rules)
        return tr("--block, --unblock and --list-rules exclude each other: choose one.");
    options.rules = action;
    if (action == RulesCommand::Action::List)
        return {};
    QString why;
    // The reason names the pattern: told as printable text, which reads as no pattern either.
    if (!ScreeningRule::readPattern(pattern)) {
        ScreeningRule::readPattern(TelUrl::printable(pattern), &why);
        return tr("%1: %2.").arg(RulesCommand::optionName(action), why);
    }
    options.rulesPattern = pattern.trimmed();
    return {};
}

auto takesRules(RulesCommand::Action action)
{
    return [action](CommandLine &options, const QString &value) {
        return takeRules(options, action, value);
    };
}
} // namespace

CommandLineParser::CommandLineParser()
{
    m_parser.setApplicationDescription(
            tr("Telephone assistant for a Hayes voice modem: phone book, dialling, "
               "answering, caller identification and remote keypad entry."));
    m_parser.addHelpOption();
    m_parser.addVersionOption();
    // Every option the program takes, and what it sets: add new ones here.
    m_rules = {
            {QCommandLineOption(
                     QStringLiteral("port"),
                     tr("The modem's serial device, for this run (default: the port chosen "
                        "before, else %1).")
                             .arg(SerialPort::defaultPortName()),
                     QStringLiteral("device")),
             [](CommandLine &options, const QString &value) {
                 options.portName = value;
                 return QString();
             }},
            {QCommandLineOption(
                     QStringLiteral("command-set"),
                     tr("The commands the modem understands, for this run: 'hash' (AT#CID, "
                        "AT#CLS, AT#VLS), 'v253' (AT+VCID, AT+FCLASS, AT+VLS), or 'auto' to "
                        "ask the modem first (default: the set chosen before, else hash)."),
                     QStringLiteral("set")),
             [](CommandLine &options, const QString &value) {
                 options.commandSet = CommandSetChoice::fromName(value);
                 if (options.commandSet)
                     return QString();
                 return tr("--command-set takes %1, not '%2'.")
                         .arg(CommandSetChoice::names().join(QStringLiteral(", ")), value);
             }},
            {QCommandLineOption(QStringLiteral("list-ports"),
                                tr("List the serial ports found, one a line (the device "
                                   "first, then what identifies it), and exit.")),
             setsFlag(&CommandLine::listPorts)},
            {QCommandLineOption(QStringLiteral("simulate"),
                                tr("Run on a simulated modem instead of a serial port: calls "
                                   "ring now and then, and the caller of an answered call "
                                   "types a phone book entry.")),
             setsFlag(&CommandLine::simulate)},
            {QCommandLineOption(
                     QStringLiteral("trace"),
                     tr("Write every byte exchanged with the modem, with the time, to standard "
                        "error: '->' to the modem, '<-' from it, control bytes as <CR>, <LF>, "
                        "<DLE> or in hex.")),
             setsFlag(&CommandLine::trace)},
            {QCommandLineOption(QStringLiteral("trace-file"),
                                tr("Write that trace to <file> instead (emptied first)."),
                                QStringLiteral("file")),
             [](CommandLine &options, const QString &value) {
                 options.trace = true;
                 options.traceFile = value;
                 return QString();
             }},
            {QCommandLineOption(QStringLiteral("ncid"),
                                tr("Open no modem: watch the calls of the NCID server at "
                                   "<host[:port]> (port %1 unless given; an IPv6 address "
                                   "in brackets, [::1]:%1). Its calls are listed and "
                                   "announced, and new ones added to calls.csv here; "
                                   "dialling and answering are off.")
                                        .arg(NcidWatcher::DefaultPort),
                                QStringLiteral("host[:port]")),
             [](CommandLine &options, const QString &value) {
                 const std::optional<NcidWatcher::Server> server = NcidWatcher::parseServer(value);
                 if (!server)
                     return tr("--ncid takes a host and maybe a port (host, host:3333, "
                               "[::1]:3333), not '%1'.")
                             .arg(value);
                 options.ncidHost = server->host;
                 options.ncidPort = server->port;
                 return QString();
             }},
            {QCommandLineOption(QStringLiteral("no-notify"),
                                tr("Show no desktop notification for inbound calls.")),
             setsFlag(&CommandLine::notify, false)},
            {QCommandLineOption(QStringLiteral("dial"),
                                tr("Put <number> into the number field of the Varnel that "
                                   "runs (this one if none does) and bring its window to the "
                                   "front; press Call to dial."),
                                QStringLiteral("number")),
             takeDialNumber},
            {QCommandLineOption(QStringLiteral("import"),
                                tr("Add the contacts of <file> (vCard .vcf or CSV .csv) to the "
                                   "phone book %1 in the working directory, print what "
                                   "was added and what was left out, and exit.")
                                        .arg(PhoneBook::FileName),
                                QStringLiteral("file")),
             [](CommandLine &options, const QString &value) {
                 return takeContactsFile(options, ContactsCommand::Action::Import, value);
             }},
            {QCommandLineOption(QStringLiteral("export"),
                                tr("Write the phone book to <file> as vCard 4.0 (.vcf) or CSV "
                                   "(.csv), and exit."),
                                QStringLiteral("file")),
             [](CommandLine &options, const QString &value) {
                 return takeContactsFile(options, ContactsCommand::Action::Export, value);
             }},
            {QCommandLineOption(QStringLiteral("block"),
                                tr("Add the rule '<pattern>,reject,' to the screening rules "
                                   "%1 in the working directory (made when missing), and "
                                   "exit: calls from a number (0405550199), a prefix "
                                   "(0900*), P (withheld), O (unavailable) or - (no caller "
                                   "identification) are picked up and dropped.")
                                        .arg(RuleFile::FileName),
                                QStringLiteral("pattern")),
             takesRules(RulesCommand::Action::Block)},
            {QCommandLineOption(QStringLiteral("unblock"),
                                tr("Remove every screening rule for <pattern> (written with "
                                   "or without separators), and exit; status 1 when there "
                                   "is none."),
                                QStringLiteral("pattern")),
             takesRules(RulesCommand::Action::Unblock)},
            {QCommandLineOption(QStringLiteral("list-rules"),
                                tr("Print each screening rule as its CSV line, and exit; lines "
                                   "that cannot be read are named on standard error.")),
             takesRules(RulesCommand::Action::List)},
    };
    for (const OptionRule &rule : std::as_const(m_rules))
        m_parser.addOption(rule.option);
    m_parser.addPositionalArgument(QStringLiteral("tel-link"),
                                   tr("A tel: link such as tel:+39-040-555-0199, as --dial."),
                                   QStringLiteral("[tel:number]"));
}

CommandLineParser::Outcome CommandLineParser::parse(const QStringList &arguments)
{
    m_options = {};
    m_error.clear();
    if (!m_parser.parse(withoutToolkitOptions(arguments))) {
        m_error = m_parser.errorText();
        return Outcome::UsageError;
    }
    if (m_parser.isSet(QStringLiteral("help")) || m_parser.isSet(QStringLiteral("help-all")))
        return Outcome::Help;
    if (m_parser.isSet(QStringLiteral("version")))
        return Outcome::Version;

    for (const QString name : {QStringLiteral("block"), QStringLiteral("unblock")}) {
        // Only the last would be taken.
        if (m_parser.values(name).size() > 1)
            m_error = tr("--%1 takes one pattern at a time.").arg(name);
    }
    for (const OptionRule &rule : std::as_const(m_rules)) {
        if (m_error.isEmpty() && m_parser.isSet(rule.option))
            m_error = rule.apply(m_options, m_parser.value(rule.option));
    }
    const QStringList positional = m_parser.positionalArguments();
    for (const QString &argument : positional) {
        if (m_error.isEmpty())
            m_error = takePositional(argument);
    }
    if (m_error.isEmpty())
        m_error = checkCombinations(m_options);
    return m_error.isEmpty() ? Outcome::Run : Outcome::UsageError;
}

// A tel: link is the one argument besides the options; a device named alone is the
// likeliest slip.
QString CommandLineParser::takePositional(const QString &argument)
{
    if (TelUrl::isLink(argument))
        return takeDialNumber(m_options, argument);
    if (const std::optional<QString> device = asDeviceName(argument))
        return tr("Unexpected argument '%1': did you mean --port %2?").arg(argument, *device);
    return tr("Unexpected argument '%1'.").arg(argument);
}

QString CommandLineParser::checkCombinations(const CommandLine &options)
{
    if (options.simulate && !options.portName.isEmpty())
        return tr("--simulate and --port exclude each other: choose one.");
    if (options.contacts
        && (options.simulate || !options.portName.isEmpty() || !options.dialNumber.isEmpty()))
        return tr("--import and --export work on the phone book file alone: they take no "
                  "modem and no number to dial.");
    if (!options.ncidHost.isEmpty()
        && (options.simulate || !options.portName.isEmpty() || options.commandSet
            || options.listPorts || options.trace || !options.dialNumber.isEmpty()
            || options.contacts || options.rules))
        return tr("--ncid watches a server with no modem: it takes no port, simulator, command "
                  "set, trace, number to dial or other action.");
    if (options.rules
        && (options.contacts || options.simulate || !options.portName.isEmpty()
            || !options.dialNumber.isEmpty() || options.listPorts))
        return tr("--block, --unblock and --list-rules work on the rules file alone: they "
                  "take no other action, no modem and no number to dial.");
    return {};
}
