#include "audioreason.h"

#include "desktopaudio.h"

// Where the module cannot be loaded, its problem is the reason, as a missing device's would be.

QString AudioReason::noOutput(const QAudioDevice &device)
{
    QString problem;
    const DesktopAudio *audio = DesktopAudio::instance(&problem);
    return audio ? audio->noOutput(device) : problem;
}

QString AudioReason::noInput(const QAudioDevice &device)
{
    QString problem;
    const DesktopAudio *audio = DesktopAudio::instance(&problem);
    return audio ? audio->noInput(device) : problem;
}

QString AudioReason::failed(QAudio::Error error)
{
    if (error == QAudio::NoError)
        return {};
    QString problem;
    const DesktopAudio *audio = DesktopAudio::instance(&problem);
    return audio ? audio->failed(error) : problem;
}
