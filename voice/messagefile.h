#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>

class SoundFileWriter;

// A message as it is recorded: mono, 8000 Hz, 8-bit unsigned PCM in a WAV file, the modem's
// samples written unchanged as they arrive, so memory does not grow with the message. The
// file is written under a temporary name and takes its own name only once complete; its
// header is brought up to date at every full second, so a recording cut by a crash is still
// a playable file up to its last complete second.
class MessageFile
{
public:
    static constexpr int SampleRate = 8000;

    MessageFile();
    MessageFile(const MessageFile &) = delete;
    MessageFile &operator=(const MessageFile &) = delete;
    // An unfinished file is left as it is: a recording cut short stays playable.
    ~MessageFile();

    // "YYYY-MM-DD_hhmmss_<number>.wav" for a recording started at the local time started.
    // The number keeps its digits, letters and "+" only, so no caller can name a path;
    // "-" when nothing of it is left, or no number arrived.
    static QString fileName(const QDateTime &started, const QString &number);

    // Starts the file path (its temporary name beside it); false, with error, when it cannot.
    bool open(const QString &path, QString *error);
    bool isOpen() const { return m_file != nullptr; }
    // Appends samples; false, with error, when the disk refuses them (full, say).
    bool append(QByteArrayView samples, QString *error);
    // Completes the header and gives the file its name; false, with error, when it cannot.
    bool finish(QString *error);
    // Stops recording and removes what was written.
    void discard();

    qint64 samples() const { return m_samples; }
    QString path() const { return m_path; }
    // The name the file has until it is complete.
    static QString temporaryPath(const QString &path) { return path + QStringLiteral(".part"); }
    // The recordings a crash left under their temporary names in folder, renamed to their
    // own: each is playable up to its last complete second. Returns the paths recovered.
    static QStringList recoverLeftovers(const QString &folder);

private:
    bool fail(const QString &what, QString *error);

    std::unique_ptr<SoundFileWriter> m_file;
    QString m_path;
    qint64 m_samples = 0;
    qint64 m_headerSamples = 0; // the samples the header counts
};
