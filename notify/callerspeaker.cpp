/*
 * Turns an inbound call into words and hands them to a sink: the constructor without one routes
 * them to sayAloud(), which starts the speech engine on the first call spoken and goes silent for
 * good once the engine is missing or has failed. reportOnce() keeps that to one message on
 * standard error. loadSetting() and saveSetting() read and write the on/off setting in an INI
 * settings file, independent of any instance.
 */
#include "callerspeaker.h"

#include "notifier.h"
#include "speech.h"

#include <common/console.h>
#include <common/settingsfile.h>

#include <QSettings>

namespace {
const QString SpeakKey = QStringLiteral("CallerId/speak");
} // namespace

CallerSpeaker::CallerSpeaker(QObject *parent)
    : QObject(parent)
{
    // The default sink captures this, so it must not outlive the speaker; setSink() can replace
    // it.
    m_sink = [this](const QString &words) { sayAloud(words); };
}

CallerSpeaker::CallerSpeaker(Sink sink, QObject *parent)
    : QObject(parent)
    , m_sink(std::move(sink))
{ }

CallerSpeaker::~CallerSpeaker() = default;

QString CallerSpeaker::words(const InboundCall &call)
{
    // The phone book's name wins over the network's; both empty falls through to the number.
    const QString name = call.name.isEmpty() ? call.networkName : call.name;
    if (!name.isEmpty())
        return name;
    if (!call.hasNumber())
        return Notifier::summary(call);
    // One digit at a time: an engine reads "4075552120" as four billion and more.
    QStringList digits;
    // Only digits, +, * and # are kept, so "+1 (407) 555" becomes "+ 1 4 0 7 5 5 5".
    for (const QChar c : call.number) {
        if (c.isDigit() || c == u'+' || c == u'*' || c == u'#')
            digits << QString(c);
    }
    return digits.join(u' ');
}

void CallerSpeaker::speak(const InboundCall &call)
{
    // Nothing is said while disabled, or with no sink set.
    if (m_enabled && m_sink)
        m_sink(words(call));
}

QString CallerSpeaker::unavailableReason() { return Speech::unavailableReason(); }

void CallerSpeaker::sayAloud(const QString &words)
{
    // Once broken, every later call returns here without starting or asking the engine again.
    if (m_broken)
        return;
    if (!m_speech) {
        if (const QString reason = unavailableReason(); !reason.isEmpty()) {
            m_broken = true;
            reportOnce(tr("Callers are not spoken: %1.").arg(reason));
            return;
        }
        m_speech.reset(Speech::create());
        // An engine can fail later, when its service goes away: said once, then silence.
        m_speech->setFailureHandler([this](const QString &text) {
            reportOnce(tr("Callers are not spoken: the speech engine failed (%1).").arg(text));
        });
    }
    // A failure the engine holds at this point, not only one reported through the handler, ends
    // speech for good.
    if (const QString failure = m_speech->failure(); !failure.isEmpty()) {
        m_broken = true;
        reportOnce(tr("Callers are not spoken: the speech engine failed (%1).").arg(failure));
        return;
    }
    // Returns at once: the engine speaks while the modem's bytes go on being read.
    m_speech->say(words);
}

void CallerSpeaker::reportOnce(const QString &problem)
{
    if (m_reported)
        return;
    m_reported = true;
    Console::error(problem);
}

bool CallerSpeaker::loadSetting(const QString &path)
{
    const QSettings file(path, QSettings::IniFormat);
    // Only "true", in any case and with surrounding spaces, turns speech on; "1" or "yes" read as
    // off.
    return file.value(SpeakKey).toString().trimmed().compare(u"true", Qt::CaseInsensitive) == 0;
}

bool CallerSpeaker::saveSetting(const QString &path, bool speak, QString *error)
{
    QSettings file(path, QSettings::IniFormat);
    file.setValue(SpeakKey, speak);
    return SettingsFile::write(file, error);
}
