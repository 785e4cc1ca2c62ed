#pragma once

#include "modemsound.h"

#include <QAudioDevice>
#include <QByteArrayView>
#include <QObject>
#include <QString>

#include <memory>

class LiveOutput;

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
    void setDevice(const QAudioDevice &device);

    // Starts playing what feed() is given; false, with unavailable() emitted, when there is
    // no output to play on.
    bool start();
    void stop();
    bool isPlaying() const;
    // Samples that arrived; ignored unless playing.
    void feed(QByteArrayView samples);
    // Why the last start() or the playing failed; empty when it did not.
    QString unavailableReason() const { return m_reason; }

signals:
    // Nothing can be heard, and why, in words for the user.
    void unavailable(const QString &reason);

private:
    void fail(const QString &reason);

    // The module's engine, made on first use; nullptr, with why in problem, without the module.
    LiveOutput *output(QString *problem = nullptr);

    std::unique_ptr<LiveOutput> m_output;
    QString m_reason;
};
