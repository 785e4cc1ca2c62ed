#include "audioreason.h"

#include <QAudioDevice>
#include <QCoreApplication>

namespace {
QString tr(const char *text) { return QCoreApplication::translate("AudioReason", text); }
} // namespace

QString AudioReason::noOutput(const QAudioDevice &device)
{
    return device.isNull() ? tr("No sound output (speakers) was found on this desktop.")
                           : QString();
}

QString AudioReason::noInput(const QAudioDevice &device)
{
    return device.isNull() ? tr("No microphone was found on this desktop.") : QString();
}

QString AudioReason::failed(QAudio::Error error)
{
    switch (error) {
    case QAudio::NoError:
        return {};
    case QAudio::OpenError:
        return tr("The sound device could not be opened.");
    case QAudio::IOError:
        return tr("The sound device stopped working.");
    case QAudio::UnderrunError:
        return tr("The sound device was not fed in time.");
    case QAudio::FatalError:
        break;
    }
    return tr("The sound device failed.");
}
