// The module "varnel-speech": the caller speaker's engine, through Qt's speech library.

#include "speech.h"

#include <QTextToSpeech>

namespace {

// Wraps Qt's text-to-speech engine behind the Speech interface the program loads from this module.
class QtSpeech final : public Speech
{
public:
    QtSpeech()
    {
        // The engine is the connection's context, so the connection ends when the engine is
        // destroyed.
        QObject::connect(&m_engine, &QTextToSpeech::errorOccurred, &m_engine,
                         [this](QTextToSpeech::ErrorReason, const QString &text) {
                             // Errors before a handler is set are not passed on; failure() still
                             // reports them.
                             if (m_failed)
                                 m_failed(text);
                         });
    }

    void say(const QString &words) override { m_engine.say(words); }
    QString failure() const override
    {
        return m_engine.state() == QTextToSpeech::Error ? m_engine.errorString() : QString();
    }
    void setFailureHandler(std::function<void(const QString &)> handler) override
    {
        m_failed = std::move(handler);
    }

private:
    QTextToSpeech m_engine;
    std::function<void(const QString &)> m_failed;
};

} // namespace

extern "C" Q_DECL_EXPORT bool varnelSpeechAvailable()
{
    // An empty list means no Qt speech plugin is installed.
    return !QTextToSpeech::availableEngines().isEmpty();
}

// The caller takes ownership; the caller speaker holds it in a unique_ptr.
extern "C" Q_DECL_EXPORT Speech *varnelSpeechCreate() { return new QtSpeech; }
