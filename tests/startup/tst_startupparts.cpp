/*
 * Tests the start-up decisions that stand on their own: settleChoices merging command line,
 * settings and a fallback port; how CommandSetProbe reads a class list and what a refused command
 * suggests; how PortLock::check reads lock files; and the text OpenFailure::explain gives for a
 * port that fails to open. Each test slot reads its rows from its _data partner through QFETCH.
 * The lock tests point the program at a temporary lock folder through the VARNEL_LOCK_DIR
 * environment variable, and cleanup() clears it after each test function call so that no later row
 * sees a folder that is already gone.
 */
#include <modem/portlock.h>
#include <modem/serialport.h>
#include <sim/modemsimulator.h>
#include <startup/commandsetprobe.h>
#include <startup/startchoices.h>
#include <window/openfailure.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

// The pieces of the start that decide something on their own: which port and command set a
// start uses, how the probe reads the modem's list of classes, which set a refused command
// points to, other programs' lock files, and what a port that cannot be opened is reported
// as.
class tst_StartupParts : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void startChoices_data();
    void startChoices();
    void voiceClass_data();
    void voiceClass();
    void refusal_data();
    void refusal();
    void lockFile_data();
    void lockFile();
    void openFailure_data();
    void openFailure();
};

namespace {
// A process number no process can have: above the kernel's highest (2^22).
constexpr qint64 DeadPid = 99999999;

// Writes the lock file's binary form: the number as a 32-bit integer in host byte order, four raw
// bytes with no newline. DeadPid (99999999) still fits in a qint32, so the cast keeps it whole.
QByteArray binaryPid(qint64 pid)
{
    const qint32 value = qint32(pid);
    QByteArray bytes(sizeof value, Qt::Uninitialized);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// The kernel's short name for this process, with its trailing newline trimmed. It is an empty
// string if the file cannot be opened. The kernel cuts this name to 15 characters, which is why
// openFailure_data uses left(15) on the application name.
QString ownCommand()
{
    QFile comm(QStringLiteral("/proc/self/comm"));
    return comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed()
                                          : QString();
}

// A file this user may not remove: in a folder without write access, or, for root, marked
// immutable. False where neither can be done.
bool makeUndeletable(const QString &path)
{
    // Root ignores folder permissions, so only other users are stopped by a read-only parent. Mode
    // 0555 takes away the write access that unlinking a file in the folder needs.
    if (::geteuid() != 0)
        return ::chmod(QFile::encodeName(QFileInfo(path).path()).constData(), 0555) == 0;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    int flags = 0;
    // The comma expression adds the immutable bit and then sets the flags. Short-circuiting means
    // the flags are set only after the open and the read of the flags both succeeded. Setting them
    // fails where the filesystem or the process does not allow it, and the result is then false.
    const bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0
            && (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (fd >= 0)
        ::close(fd);
    return done;
}

// Undoes whichever protection makeUndeletable applied, so that QTemporaryDir can delete its folder
// afterwards. The folder's mode is restored either way, and the flags are written only when the
// immutable bit is actually set.
void makeDeletable(const QString &path)
{
    ::chmod(QFile::encodeName(QFileInfo(path).path()).constData(), 0755);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL)) {
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (fd >= 0)
        ::close(fd);
}
} // namespace

void tst_StartupParts::cleanup() { qunsetenv("VARNEL_LOCK_DIR"); }

// Expected rule: each field comes from the command line if given there, else from the settings,
// else from the fallback /dev/ttyS0 and the Hash set. Under simulation the settings are ignored
// and the port stays empty.
void tst_StartupParts::startChoices_data()
{
    QTest::addColumn<CommandLine>("options");
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<StartChoices>("expected");
    const QString line = QStringLiteral("/dev/ttyUSB0");
    const QString remembered = QStringLiteral("/dev/ttyACM0");
    const QString fallback = QStringLiteral("/dev/ttyS0");
    const CommandSetChoice hash = CommandSetChoice::fixed(CommandSet::Id::Hash);
    const CommandSetChoice v253 = CommandSetChoice::fixed(CommandSet::Id::V253);
    const CommandSetChoice autoSet = CommandSetChoice::autoDetect();

    CommandLine chosen;
    chosen.portName = line;
    chosen.commandSet = autoSet;
    CommandLine portOnly;
    portOnly.portName = line;
    CommandLine simulated;
    simulated.simulate = true;
    CommandLine simulatedV253 = simulated;
    simulatedV253.commandSet = v253;

    QTest::newRow("nothing anywhere") << CommandLine {} << Settings {}
                                      << StartChoices {fallback, hash};
    QTest::newRow("the settings") << CommandLine {} << Settings {remembered, v253}
                                  << StartChoices {remembered, v253};
    QTest::newRow("the command line over the settings")
            << chosen << Settings {remembered, v253} << StartChoices {line, autoSet};
    // Only the port is on the command line, so the remembered V.253 set is kept alongside it.
    QTest::newRow("each choice on its own")
            << portOnly << Settings {remembered, v253} << StartChoices {line, v253};
    // An empty remembered port does not block the fallback port, while the remembered set is still
    // used.
    QTest::newRow("a set remembered without a port")
            << CommandLine {} << Settings {{}, autoSet} << StartChoices {fallback, autoSet};
    // The settings belong to the real modem, so none of them apply. The set drops back to Hash and
    // the port is left empty.
    QTest::newRow("simulated: the settings are the real modem's")
            << simulated << Settings {remembered, v253} << StartChoices {{}, hash};
    QTest::newRow("simulated with a set") << simulatedV253 << Settings {remembered, autoSet}
                                          << StartChoices {{}, v253};
}

void tst_StartupParts::startChoices()
{
    QFETCH(CommandLine, options);
    QFETCH(Settings, settings);
    QFETCH(StartChoices, expected);
    // This fallback must match the fallback used in startChoices_data, or the rows that expect it
    // would fail.
    const StartChoices settled = settleChoices(options, settings, QStringLiteral("/dev/ttyS0"));
    QCOMPARE(settled.portName, expected.portName);
    // Choices are compared by name, which tells auto-detection apart from each fixed set.
    QCOMPARE(settled.commandSet.name(), expected.commandSet.name());
}

void tst_StartupParts::voiceClass_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<bool>("voice");
    // A class counts only as a whole item: 8 inside "1.0,8" matches, while "1.0", "2.0" and "80"
    // do not.
    QTest::newRow("V.253 modem") << QByteArrayList {"0,1,1.0,8"} << true;
    QTest::newRow("data and fax only") << QByteArrayList {"0,1,2"} << false;
    QTest::newRow("fax class 1.0 is not 8") << QByteArrayList {"0,1.0,2.0"} << false;
    QTest::newRow("80 is not 8") << QByteArrayList {"0,1,80"} << false;
    QTest::newRow("in parentheses") << QByteArrayList {"(0,1,2,8)"} << true;
    // A range "a-b" counts when 8 lies within it: 0-10 matches, 0-2 does not.
    QTest::newRow("within a range") << QByteArrayList {"0-10"} << true;
    QTest::newRow("range below") << QByteArrayList {"0-2"} << false;
    QTest::newRow("spaces") << QByteArrayList {"0, 1, 8"} << true;
    // Items are read across all the lines, so the 8 on the second line counts. An empty list gives
    // false.
    QTest::newRow("over two lines") << QByteArrayList {"0,1", "8"} << true;
    QTest::newRow("nothing") << QByteArrayList {} << false;
}

void tst_StartupParts::voiceClass()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(bool, voice);
    QCOMPARE(CommandSetProbe::listsVoiceClass(lines), voice);
}

void tst_StartupParts::refusal_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("suggested"); // empty: none
    // An ERROR to one set's command suggests the other set: a # command points to v253 and a +V
    // command to hash. The match ignores case.
    QTest::newRow("# command refused") << QByteArray("AT#CID=1") << QByteArray("ERROR")
                                       << QStringLiteral("v253");
    QTest::newRow("V.253 command refused") << QByteArray("AT+VCID=1") << QByteArray("ERROR")
                                           << QStringLiteral("hash");
    QTest::newRow("in lower case") << QByteArray("AT#CID=1") << QByteArray("error")
                                   << QStringLiteral("v253");
    QTest::newRow("another line") << QByteArray("AT#CID=1") << QByteArray("RING") << QString();
    QTest::newRow("a command of neither set") << QByteArray("ATZ") << QByteArray("ERROR")
                                              << QString();
    // The probe's own queries get no suggestion from an ERROR, nor does a command of neither set
    // or an empty command.
    QTest::newRow("the class query") << CommandSetProbe::ClassQuery << QByteArray("ERROR")
                                     << QString();
    QTest::newRow("the # query") << CommandSetProbe::HashQuery << QByteArray("ERROR")
                                 << QString();
    QTest::newRow("no command yet") << QByteArray() << QByteArray("ERROR") << QString();
}

void tst_StartupParts::refusal()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, line);
    QFETCH(QString, suggested);
    const std::optional<CommandSet::Id> id = CommandSetProbe::setSuggestedByRefusal(command, line);
    // The optional Id becomes a set name through CommandSetChoice, with an empty string standing
    // for no suggestion.
    QCOMPARE(id ? CommandSetChoice::fixed(*id).name() : QString(), suggested);
}

void tst_StartupParts::lockFile_data()
{
    const QByteArray live = QByteArray::number(QCoreApplication::applicationPid());
    const QByteArray dead = QByteArray::number(DeadPid);
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<PortLock::State>("state");
    QTest::addColumn<qint64>("pid");
    const qint64 self = QCoreApplication::applicationPid();
    // This process is certainly running, so its own number makes a lock that must be read as held.
    QTest::newRow("binary, running") << binaryPid(self) << PortLock::State::Held << self;
    // The UUCP text form is the number right-justified in ten characters, then a newline.
    QTest::newRow("UUCP, running") << live.rightJustified(10, ' ') + '\n'
                                   << PortLock::State::Held << self;
    QTest::newRow("UUCP with the program, running")
            << live.rightJustified(10, ' ') + " minicom ana\n"
            << PortLock::State::Held << self;
    // The text forms also allow the program name after the number, on the same line or on lines of
    // its own, with or without a final newline.
    QTest::newRow("number and program, running")
            << live + " minicom ana" << PortLock::State::Held << self;
    QTest::newRow("number, program and host on lines, running") << live + "\nvarnel\nhost\n"
                                                                << PortLock::State::Held << self;
    // A number no process can have marks the lock as stale. check() removes the file and still
    // reports the number.
    QTest::newRow("binary, ended")
            << binaryPid(DeadPid) << PortLock::State::StaleRemoved << DeadPid;
    QTest::newRow("UUCP, ended") << dead.rightJustified(10, ' ') + '\n'
                                 << PortLock::State::StaleRemoved << DeadPid;
    QTest::newRow("number and program, ended")
            << dead + " minicom ana" << PortLock::State::StaleRemoved << DeadPid;
    // Text with no number, or an empty file, reads as free with pid 0, and the file is left in
    // place.
    QTest::newRow("no number") << QByteArray("minicom\n") << PortLock::State::Free << qint64(0);
    QTest::newRow("empty") << QByteArray() << PortLock::State::Free << qint64(0);
}

// Both forms of lock file are read; a running holder is named and its lock left alone, a
// stale lock goes.
void tst_StartupParts::lockFile()
{
    QFETCH(QByteArray, content);
    QFETCH(PortLock::State, state);
    QFETCH(qint64, pid);
    QTemporaryDir locks;
    QVERIFY(locks.isValid());
    // The lock folder is taken from this variable, so the test works only inside its temporary
    // folder.
    qputenv("VARNEL_LOCK_DIR", QFile::encodeName(locks.path()));
    // The name for /dev/ttyACM0 is LCK.. followed by the device's base name.
    const QString path = locks.filePath(QStringLiteral("LCK..ttyACM0"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    const PortLock lock = PortLock::check(QStringLiteral("/dev/ttyACM0"));
    QCOMPARE(lock.state, state);
    QCOMPARE(lock.pid, pid);
    // Only a stale lock is deleted. A held lock and an unreadable one both stay.
    QCOMPARE(QFile::exists(path), state != PortLock::State::StaleRemoved);
    // The holder is this process, so the name check() reports must equal the kernel's name for it.
    if (state == PortLock::State::Held)
        QCOMPARE(lock.command, ownCommand());
}

void tst_StartupParts::openFailure_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said");
    // Each expected text is a fragment. openFailure checks that the explanation contains it and
    // also the port name.
    QTest::newRow("no such device")
            << QStringLiteral("missing") << QStringLiteral("There is no device");
    QTest::newRow("a plain file") << QStringLiteral("file")
                                  << QStringLiteral("is not a serial port");
    // The lock file of the port names this very process, which holds the port open.
    QTest::newRow("port in use") << QStringLiteral("locked")
                                 << QStringLiteral("is in use by another program: %1 (process %2)")
                                            .arg(QCoreApplication::applicationName().left(15))
                                            .arg(QCoreApplication::applicationPid());
    // Another program's lock in the UUCP form: not taken for stale and overwritten.
    QTest::newRow("UUCP lock of a running program")
            << QStringLiteral("uucp")
            << QStringLiteral("is in use by another program: %1 (process %2)")
                       .arg(ownCommand())
                       .arg(QCoreApplication::applicationPid());
    // "<lock>" is replaced in openFailure by the path of the lock file, which is known only once
    // the temporary folder exists.
    QTest::newRow("stale lock that may not be removed")
            << QStringLiteral("stuck") << QStringLiteral("has a stale lock file, <lock>");
}

void tst_StartupParts::openFailure()
{
    QFETCH(QString, kind);
    QFETCH(QString, said);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ModemSimulator modem;
    SerialPort holder;
    // The default is a path that does not exist in the temporary folder, which is the "missing"
    // row.
    QString portName = dir.filePath(QStringLiteral("no-such-modem"));
    if (kind == u"file") {
        portName = dir.filePath(QStringLiteral("plain"));
        QFile file(portName);
        // Opening for writing creates an empty regular file, which the port code must refuse as
        // not a serial port.
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (kind == u"locked") {
        QVERIFY(modem.start());
        portName = modem.portName();
        QVERIFY(holder.open(portName));
    }
    QByteArray lock;
    // The "uucp" row names this running process in UUCP text form. The "stuck" row names a process
    // that cannot exist.
    if (kind == u"uucp")
        lock = QByteArray::number(QCoreApplication::applicationPid()).rightJustified(10, ' ')
                + '\n';
    else if (kind == u"stuck")
        lock = QByteArray::number(DeadPid).rightJustified(10, ' ') + '\n';
    // These rows need a real port, so that the open gets as far as reading the lock.
    if (!lock.isEmpty()) {
        QVERIFY(modem.start());
        portName = modem.portName();
        // A folder of its own keeps the chmod in makeUndeletable away from the temporary folder
        // itself.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("locks")));
        qputenv("VARNEL_LOCK_DIR", QFile::encodeName(dir.filePath(QStringLiteral("locks"))));
        QFile file(dir.filePath(QStringLiteral("locks/") + PortLock::fileName(portName)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(lock);
        file.close();
        // Where neither protection can be applied, the stale lock could simply be removed, so the
        // row cannot test anything.
        if (kind == u"stuck" && !makeUndeletable(file.fileName()))
            QSKIP("this user can remove any file here");
        said.replace(QStringLiteral("<lock>"), file.fileName());
    }
    // The guard runs on every way out, including a failed QVERIFY or the skip, so the temporary
    // folder can still be deleted.
    auto restore = qScopeGuard([&] {
        if (kind == u"stuck")
            makeDeletable(dir.filePath(QStringLiteral("locks/") + PortLock::fileName(portName)));
    });

    SerialPort port;
    // Every row expects the open to fail.
    QVERIFY(!port.open(portName));
    const QString text = OpenFailure::explain(port);
    QVERIFY2(text.contains(said), qPrintable(text));
    QVERIFY2(text.contains(portName), qPrintable(text));
    // In both lock rows the file must be left byte for byte as written: a live holder's lock is
    // not overwritten, and the stuck one could not be removed.
    if (!lock.isEmpty()) {
        QFile file(dir.filePath(QStringLiteral("locks/") + PortLock::fileName(portName)));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), lock);
    }
}

QTEST_GUILESS_MAIN(tst_StartupParts)
#include "tst_startupparts.moc"
