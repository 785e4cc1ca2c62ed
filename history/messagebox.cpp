#include "messagebox.h"

#include <common/wholefile.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace {
const QString HeardList = QStringLiteral("heard");
const QString DeletedList = QStringLiteral("deleted");

// Only a bare file name names a message: a name from calls.csv must not reach outside the
// folder.
bool isMessageName(const QString &fileName)
{
    return !fileName.isEmpty() && !fileName.contains(u'/') && !fileName.contains(u'\\')
            && fileName != u"." && fileName != u"..";
}
} // namespace

MessageBox::MessageBox(QString folder, QObject *parent)
    : QObject(parent)
    , m_folder(std::move(folder))
{
    const QStringList files =
            QDir(m_folder).entryList({QStringLiteral("*.wav")}, QDir::Files | QDir::Hidden);
    m_present = QSet<QString>(files.cbegin(), files.cend());
    m_deleted = readNames(DeletedList);
    const QSet<QString> heard = readNames(HeardList);
    m_heard = heard & m_present;
    // The names of files gone since are dropped, so the list never outgrows the folder.
    if (m_heard.size() != heard.size())
        writeNames(HeardList, m_heard);
}

QString MessageBox::folderBeside(const QString &callsFilePath)
{
    return QFileInfo(callsFilePath).absoluteDir().filePath(QStringLiteral("messages"));
}

QString MessageBox::path(const QString &fileName) const
{
    return QDir(m_folder).filePath(fileName);
}

MessageBox::State MessageBox::state(const QString &fileName) const
{
    if (m_deleted.contains(fileName))
        return State::Deleted;
    if (!isMessageName(fileName) || !QFileInfo(path(fileName)).isFile())
        return State::Missing;
    return m_heard.contains(fileName) ? State::Heard : State::Unheard;
}

int MessageBox::unheardCount() const { return int((m_present - m_heard).size()); }

QString MessageBox::unheardText(int count)
{
    if (count <= 0)
        return {};
    return count == 1 ? tr("1 unheard message") : tr("%1 unheard messages").arg(count);
}

void MessageBox::added(const QString &fileName)
{
    if (!isMessageName(fileName) || m_present.contains(fileName))
        return;
    m_present.insert(fileName);
    m_heard.remove(fileName);
    emit changed();
}

void MessageBox::played(const QString &fileName)
{
    if (state(fileName) != State::Unheard)
        return;
    // A file the binding kept before this box knew of it.
    m_present.insert(fileName);
    m_heard.insert(fileName);
    writeNames(HeardList, m_heard);
    emit changed();
}

std::optional<QString> MessageBox::remove(const QString &fileName)
{
    if (!isMessageName(fileName))
        return tr("No such message");
    QFile file(path(fileName));
    if (!file.remove())
        return file.errorString();
    m_present.remove(fileName);
    if (m_heard.remove(fileName))
        writeNames(HeardList, m_heard);
    m_deleted.insert(fileName);
    writeNames(DeletedList, m_deleted);
    emit changed();
    return std::nullopt;
}

std::optional<QString> MessageBox::exportTo(const QString &fileName, const QString &target) const
{
    if (!isMessageName(fileName))
        return tr("No such message");
    QByteArray bytes;
    QFile source(path(fileName));
    if (!source.open(QIODevice::ReadOnly))
        return source.errorString();
    // A message is at most a few megabytes; one read and one whole write leave either the
    // copy or nothing at target.
    bytes = source.readAll();
    if (source.error() != QFileDevice::NoError)
        return source.errorString();
    return WholeFile::save(target, bytes);
}

std::optional<int> MessageBox::seconds(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray riff = file.read(12);
    if (riff.size() < 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE")
        return std::nullopt;
    // The chunks are walked by their headers only: no sample is read.
    quint32 byteRate = 0;
    for (int chunks = 0; chunks < 64; ++chunks) {
        const QByteArray head = file.read(8);
        if (head.size() < 8)
            return std::nullopt;
        const quint32 size = qFromLittleEndian<quint32>(head.constData() + 4);
        const qint64 start = file.pos();
        if (head.startsWith("fmt ")) {
            const QByteArray format = file.read(12);
            if (format.size() < 12)
                return std::nullopt;
            byteRate = qFromLittleEndian<quint32>(format.constData() + 8);
        } else if (head.startsWith("data")) {
            if (byteRate == 0)
                return std::nullopt;
            // A recording cut short counts what its header counts, and no more than is there.
            const qint64 bytes = qMin<qint64>(size, file.size() - start);
            return int(bytes / byteRate);
        }
        if (!file.seek(start + size + (size & 1)))
            return std::nullopt;
    }
    return std::nullopt;
}

QString MessageBox::lengthText(int seconds)
{
    return QStringLiteral("%1:%2")
            .arg(seconds / 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QSet<QString> MessageBox::readNames(const QString &listName) const
{
    QByteArray bytes;
    if (WholeFile::read(path(listName), bytes))
        return {};
    QSet<QString> names;
    for (const QByteArray &line : bytes.split('\n')) {
        const QString name = QString::fromUtf8(line.trimmed());
        if (isMessageName(name))
            names.insert(name);
    }
    return names;
}

void MessageBox::writeNames(const QString &listName, const QSet<QString> &names)
{
    QStringList sorted(names.cbegin(), names.cend());
    sorted.sort();
    QByteArray bytes;
    for (const QString &name : std::as_const(sorted))
        bytes += name.toUtf8() + '\n';
    // Not said to the user: a list that cannot be written only makes messages count as
    // unheard again after a restart.
    if (QDir().mkpath(m_folder))
        WholeFile::save(path(listName), bytes);
}
