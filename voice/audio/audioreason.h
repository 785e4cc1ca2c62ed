#pragma once

#include <QAudio>
#include <QString>

class QAudioDevice;

// Why the desktop's speakers or microphone cannot be used, in words for the user.
namespace AudioReason {

// Empty when device can be used.
QString noOutput(const QAudioDevice &device);
QString noInput(const QAudioDevice &device);
// A sink or source that stopped with error; empty for QAudio::NoError.
QString failed(QAudio::Error error);

} // namespace AudioReason
