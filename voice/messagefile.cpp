#include "messagefile.h"

#include <QDir>
#include <QFile>

#include <sndfile.h>

MessageFile::~MessageFile()
{
    if (m_file)
        sf_close(m_file);
}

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
    discard();
    SF_INFO info {};
    info.samplerate = SampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
    const QByteArray temporary = QFile::encodeName(temporaryPath(path));
    m_file = sf_open(temporary.constData(), SFM_WRITE, &info);
    if (!m_file) {
        if (error)
            *error = QString::fromLocal8Bit(sf_strerror(nullptr));
        return false;
    }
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
    // The samples go to the file as they came from the modem: 8-bit unsigned is what
    // the file holds, so nothing is converted.
    const sf_count_t written = sf_write_raw(m_file, samples.data(), samples.size());
    if (written != samples.size())
        return fail(QString::fromLocal8Bit(sf_strerror(m_file)), error);
    m_samples += samples.size();
    if (m_samples / SampleRate > m_headerSamples / SampleRate) {
        sf_command(m_file, SFC_UPDATE_HEADER_NOW, nullptr, 0);
        m_headerSamples = m_samples;
    }
    return true;
}

bool MessageFile::finish(QString *error)
{
    if (!m_file)
        return fail(QStringLiteral("no message is being recorded"), error);
    sf_write_sync(m_file);
    const int closed = sf_close(m_file);
    m_file = nullptr;
    if (closed != 0)
        return fail(QString::fromLocal8Bit(sf_error_number(closed)), error);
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
    sf_close(m_file);
    m_file = nullptr;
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
        const QString path = dir.filePath(part.chopped(5));
        if (!QFile::exists(path) && QFile::rename(dir.filePath(part), path))
            recovered << path;
    }
    return recovered;
}
