#include <window/form1.h>
#include <window/messages.h>

#include <sim/modemsimulator.h>

#include "../testfiles.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// The phone book file cannot be written, or is not a file at all, while the window runs:
// the window says so, naming the file, goes on working, and the old file stays as it was.
class tst_BookFaults : public QObject
{
    Q_OBJECT
public:
    enum class Obstacle {
        DiskFull, // the file size limit stands in for a full disk; root writes past permissions
        ReadOnlyDirectory,
        Directory,
        Device, // the null device: takes every byte and keeps none
        EndlessDevice, // the zero device: never ends when read
        Fifo,
    };
    Q_ENUM(Obstacle)

private slots:
    void init();
    void cleanup();
    void rewriteFails_data();
    void rewriteFails();
    void bookThatIsNoFileAtStartUp_data();
    void bookThatIsNoFileAtStartUp();

private:
    bool startWindow(Form1 &form);
    void click(Form1 &form, const char *button);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_oldCurrent;
    ModemSimulator m_modem;
    QList<Messages::Message> m_messages;
};

namespace {
const QByteArray OldBook = "\"alice\",\"0401\"\r\n\"bob\",\"0402\"\r\n";
const QString BookName = QStringLiteral("PBook.KDX");

// Puts what the obstacle names where the book file is; false when this system cannot.
bool replaceBook(tst_BookFaults::Obstacle obstacle, const QString &path)
{
    using Obstacle = tst_BookFaults::Obstacle;
    QFile::remove(path);
    const QByteArray native = QFile::encodeName(path);
    switch (obstacle) {
    case Obstacle::Directory:
        return QDir().mkpath(path + QStringLiteral("/inside"));
    case Obstacle::Device:
        // A node of the null device in the test's own directory, never one in /dev.
        return ::mknod(native.constData(), S_IFCHR | 0644, makedev(1, 3)) == 0;
    case Obstacle::EndlessDevice:
        return ::mknod(native.constData(), S_IFCHR | 0644, makedev(1, 5)) == 0;
    case Obstacle::Fifo:
        return ::mkfifo(native.constData(), 0644) == 0;
    case Obstacle::DiskFull:
    case Obstacle::ReadOnlyDirectory:
        break;
    }
    return false;
}

bool stillInPlace(tst_BookFaults::Obstacle obstacle, const QString &path)
{
    using Obstacle = tst_BookFaults::Obstacle;
    struct stat status
    { };
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    switch (obstacle) {
    case Obstacle::Directory:
        return S_ISDIR(status.st_mode) && QFileInfo(path + QStringLiteral("/inside")).isDir();
    case Obstacle::Device:
    case Obstacle::EndlessDevice:
        return S_ISCHR(status.st_mode);
    case Obstacle::Fifo:
        return S_ISFIFO(status.st_mode);
    case Obstacle::DiskFull:
    case Obstacle::ReadOnlyDirectory:
        return S_ISREG(status.st_mode) && fileBytes(path) == OldBook;
    }
    return false;
}
} // namespace

void tst_BookFaults::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_oldCurrent = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    QVERIFY2(m_modem.start(), qPrintable(m_modem.errorString()));
    m_modem.clearReceived();
    m_messages.clear();
    Messages::setInterceptor([this](const Messages::Message &message) { m_messages << message; });
}

void tst_BookFaults::cleanup()
{
    Messages::setInterceptor({});
    QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir::setCurrent(m_oldCurrent);
    m_dir.reset();
}

bool tst_BookFaults::startWindow(Form1 &form)
{
    return form.StartUp(m_modem.portName()) == Form1::StartResult::Ready;
}

void tst_BookFaults::click(Form1 &form, const char *button)
{
    form.findChild<QPushButton *>(QLatin1StringView(button))->click();
}

void tst_BookFaults::rewriteFails_data()
{
    QTest::addColumn<Obstacle>("obstacle");
    QTest::newRow("disk full") << Obstacle::DiskFull;
    if (geteuid() != 0) // root writes into a read-only directory all the same
        QTest::newRow("read-only directory") << Obstacle::ReadOnlyDirectory;
    QTest::newRow("directory in place of the file") << Obstacle::Directory;
    QTest::newRow("device in place of the file") << Obstacle::Device;
    QTest::newRow("FIFO in place of the file") << Obstacle::Fifo;
}

void tst_BookFaults::rewriteFails()
{
    QFETCH(Obstacle, obstacle);
    const QString path = m_dir->filePath(BookName);
    {
        QFile book(path);
        QVERIFY(book.open(QIODevice::WriteOnly));
        QCOMPARE(book.write(OldBook), OldBook.size());
    }
    Form1 form;
    QVERIFY(startWindow(form));
    QCOMPARE(form.phoneBook().rowCount(), 2);

    // The obstacle arrives while the window runs.
    rlimit limit {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit unlimited = limit;
    if (obstacle == Obstacle::DiskFull) {
        std::signal(SIGXFSZ, SIG_IGN);
        limit.rlim_cur = rlim_t(OldBook.size());
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
    } else if (obstacle == Obstacle::ReadOnlyDirectory) {
        QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::ExeOwner));
    } else if (!replaceBook(obstacle, path)) {
        QSKIP(qPrintable(QStringLiteral("cannot make the obstacle here: %1")
                                 .arg(QString::fromLocal8Bit(strerror(errno)))));
    }

    form.findChild<QLineEdit *>(QStringLiteral("ToName"))->setText(QStringLiteral("carol"));
    form.findChild<QLineEdit *>(QStringLiteral("ToDial"))->setText(QStringLiteral("0403"));
    click(form, "Save");
    setrlimit(RLIMIT_FSIZE, &unlimited);

    QCOMPARE(m_messages.size(), 1);
    const Messages::Message &told = m_messages.first();
    qInfo() << "told the user:" << told.text;
    QCOMPARE(told.kind, Messages::Kind::Warning);
    QVERIFY2(told.text.contains(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())),
             qPrintable(told.text));
    QVERIFY2(stillInPlace(obstacle, path), "the old file was damaged or replaced");
    const QStringList beside = QDir(m_dir->path())
                                       .entryList(QDir::AllEntries | QDir::System
                                                  | QDir::NoDotAndDotDot | QDir::Hidden);
    QCOMPARE(beside, QStringList {BookName});

    // The window goes on: the entry is listed for this run and the modem still answers.
    QCOMPARE(form.phoneBook().rowCount(), 3);
    click(form, "Appicc");
    QCOMPARE(m_modem.commands().last(), QByteArray("ATH"));
    QCOMPARE(form.modemLink().waitDepth(), 0);
    QVERIFY(!form.modemLink().isAbandoned());
}

void tst_BookFaults::bookThatIsNoFileAtStartUp_data()
{
    QTest::addColumn<Obstacle>("obstacle");
    QTest::newRow("directory") << Obstacle::Directory;
    QTest::newRow("device without end") << Obstacle::EndlessDevice;
    QTest::newRow("FIFO with no writer") << Obstacle::Fifo;
}

// Reading must neither block on a FIFO nobody writes nor read a device without end: the
// book starts empty and the modem is reached.
void tst_BookFaults::bookThatIsNoFileAtStartUp()
{
    QFETCH(Obstacle, obstacle);
    const QString path = m_dir->filePath(BookName);
    if (!replaceBook(obstacle, path))
        QSKIP(qPrintable(QStringLiteral("cannot make the obstacle here: %1")
                                 .arg(QString::fromLocal8Bit(strerror(errno)))));
    Form1 form;
    QVERIFY(startWindow(form));
    QCOMPARE(form.phoneBook().rowCount(), 0);
    QVERIFY(stillInPlace(obstacle, path));
}

QTEST_MAIN(tst_BookFaults)
#include "tst_bookfaults.moc"
