/*
 * Records one message as a WAV file under its temporary name (path plus ".part") through a
 * SoundFileWriter that the sound module makes, and gives the file its own name when it is
 * finished. A caller must call open() before append() and finish(). append() counts the samples
 * and refreshes the file's header each time the count passes a whole second. discard() drops the
 * writer and deletes the partial file, and recoverLeftovers() renames the ".part" files that an
 * interrupted recording left behind.
 */
#include "messagefile.h"

#include "soundfiles.h"

#include <QDir>
#include <QFile>

MessageFile::MessageFile() = default;
MessageFile::~MessageFile() = default;

// Keeps only ASCII letters, digits and "+", and stops at 32 of them because the size check comes
// after each append. For example, "+1 (555) 0100" keeps "+15550100".
QString MessageFile::fileName(const QDateTime &started, const QString &number)
{
    QString kept;
    for (const QChar c : number) {
        if (c.isDigit() || c == u'+' || (c.isLetter() && c.unicode() < 128))
            kept += c;
        if (kept.size() == 32)
            break;
    }
    if (kept.isEmpty())
        kept = QStringLiteral("-");
    return started.toString(QStringLiteral("yyyy-MM-dd_HHmmss_")) + kept + QStringLiteral(".wav");
}

bool MessageFile::open(const QString &path, QString *error)
{
    // Runs before m_path changes, because discard() finds the old temporary file through m_path,
    // so a second open() deletes the earlier unfinished file.
    discard();
    QString problem;
    // instance() returns null when the module cannot be loaded and puts the reason in problem.
    // m_file then stays empty, and the check below reports that reason.
    const SoundFiles *files = SoundFiles::instance(&problem);
    if (files)
        m_file = files->create(temporaryPath(path), &problem);
    if (!m_file)
        return fail(problem, error);
    m_path = path;
    m_samples = 0;
    m_headerSamples = 0;
    return true;
}

bool MessageFile::append(QByteArrayView samples, QString *error)
{
    if (!m_file)
        return fail(QStringLiteral("no message is being recorded"), error);
    if (samples.isEmpty())
        return true;
    if (!m_file->write(samples, error))
        return false;
    m_samples += samples.size();
    // The header is rewritten only when the count of whole seconds grows. With 6000 samples
    // written, appending 3000 gives 9000: 9000/8000 = 1 is more than 6000/8000 = 0, so the header
    // is updated. A later append that reaches 12000 gives 1 again, so nothing is written.
    if (m_samples / SampleRate > m_headerSamples / SampleRate) {
        m_file->updateHeader();
        m_headerSamples = m_samples;
    }
    return true;
}

bool MessageFile::finish(QString *error)
{
    if (!m_file)
        return fail(QStringLiteral("no message is being recorded"), error);
    const bool closed = m_file->close(error);
    // The writer is dropped even when close fails, so isOpen() turns false and the ".part" file
    // stays on disk.
    m_file.reset();
    if (!closed)
        return false;
    // Never over another message: a name already taken leaves this one under its temporary
    // name, where recoverLeftovers() does not touch it either.
    const QString temporary = temporaryPath(m_path);
    if (!QFile::rename(temporary, m_path))
        return fail(QStringLiteral("cannot rename %1 to %2").arg(temporary, m_path), error);
    return true;
}

void MessageFile::discard()
{
    if (!m_file)
        return;
    // The writer goes first so that its file is closed before it is deleted.
    m_file.reset();
    QFile::remove(temporaryPath(m_path));
}

bool MessageFile::fail(const QString &what, QString *error)
{
    if (error)
        *error = what;
    return false;
}

QStringList MessageFile::recoverLeftovers(const QString &folder)
{
    QStringList recovered;
    const QDir dir(folder);
    const QStringList parts = dir.entryList({QStringLiteral("*.wav.part")}, QDir::Files);
    for (const QString &part : parts) {
        // chopped(5) removes ".part". As in finish(), a leftover whose own name is already taken
        // is left where it is.
        const QString path = dir.filePath(part.chopped(5));
        if (!QFile::exists(path) && QFile::rename(dir.filePath(part), path))
            recovered << path;
    }
    return recovered;
}
