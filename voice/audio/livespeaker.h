#pragma once

#include "modemsound.h"

#include <QAudioDevice>
#include <QByteArrayView>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QAudioSink;
class QIODevice;

// A caller heard on the desktop's speakers while the message records: fed the modem's samples
// (mono, 8000 Hz, 8-bit unsigned) as they arrive, it plays them at most MaxLagMs behind.
// The device takes little ahead; what it cannot take is dropped, so a stall of the desktop
// costs a moment of sound rather than a growing delay.
class LiveSpeaker : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxLagMs = 250;

    explicit LiveSpeaker(QObject *parent = nullptr);
    ~LiveSpeaker() override;

    // Plays on device rather than the desktop's default output at start(); a null device
    // stands for a desktop without one.
    void setDevice(const QAudioDevice &device) { m_device = device; }

    // Starts playing what feed() is given; false, with unavailable() emitted, when there is
    // no output to play on.
    bool start();
    void stop();
    bool isPlaying() const { return m_sink != nullptr; }
    // Samples that arrived; ignored unless playing.
    void feed(QByteArrayView samples);
    // Why the last start() or the playing failed; empty when it did not.
    QString unavailableReason() const { return m_reason; }

signals:
    // Nothing can be heard, and why, in words for the user.
    void unavailable(const QString &reason);

private:
    void fail(const QString &reason);

    std::optional<QAudioDevice> m_device;
    std::unique_ptr<QAudioSink> m_sink;
    QIODevice *m_input = nullptr; // the sink's, pushed to
    std::optional<ModemSound::ToDevice> m_convert;
    QString m_reason;
};
