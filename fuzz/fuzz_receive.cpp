// The receive path: any byte stream, cut into notifications at random, with reply waits for
// "OK" or "VCON" started and nested at random while it arrives.
//
// Invariants:
// - the buffer holds 0..1000 bytes, always the newest of the bytes that are not key codes
//   (lines are only taken from the front), and never a code mark;
// - every key code reaches the key handler once and in order, however the stream is cut;
// - the notifications' texts together are the stream without the keys;
// - once the stream ends, a reply line sent whole ends the innermost wait, then the next.
// ASan and UBSan watch every read and write of the buffer meanwhile.

#include "fuzzcheck.h"

#include <modem/modemlink.h>
#include <modem/receivebuffer.h>
#include <modem/serialport.h>

#include <QCoreApplication>

#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

namespace {

constexpr int MaxDepth = 6;
constexpr int MaxChunk = 96;
// Event loop turns a fed reply may take to end its wait before the wait counts as stuck.
constexpr int PatienceTurns = 50;

struct Wait
{
    QByteArray expected;
    bool replyFed = false;
};

class Run
{
public:
    explicit Run(FuzzedDataProvider &input)
        : m_input(input)
    {
        m_link.setKeyCodeHandler([this](QChar key) { m_keys += char(key.unicode()); });
        m_link.setBatchHandler([this](QByteArrayView text) { m_batches.append(text); });
    }

    void run()
    {
        schedule();
        while (!m_done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        FUZZ_CHECK(m_link.waitDepth() == 0, "a wait is still running at the end");
    }

private:
    void schedule()
    {
        QMetaObject::invokeMethod(
                &m_link, [this] { step(); }, Qt::QueuedConnection);
    }

    void step()
    {
        if (m_input.remaining_bytes() == 0) {
            answerWaits();
            return;
        }
        if (m_input.ConsumeIntegralInRange(0, 3) == 0 && int(m_waits.size()) < MaxDepth) {
            startWait(m_input.ConsumeBool() ? QByteArray("OK") : QByteArray("VCON"));
            return;
        }
        const int size = m_input.ConsumeIntegralInRange(0, MaxChunk);
        feed(QByteArray::fromStdString(m_input.ConsumeBytesAsString(size_t(size))));
        schedule();
    }

    // The wait runs nested inside this step; the steps after it run inside the wait.
    void startWait(const QByteArray &expected)
    {
        const size_t index = m_waits.size();
        m_waits.push_back({expected});
        schedule();
        const bool replied = m_link.WaitReply(expected);
        FUZZ_CHECK(replied, "a wait ended without its reply (nothing abandons it)");
        FUZZ_CHECK(m_waits.size() == index + 1, "an outer wait ended before an inner one");
        m_waits.pop_back();
    }

    void answerWaits()
    {
        if (m_waits.empty()) {
            m_done = true;
            return;
        }
        Wait &innermost = m_waits.back();
        if (!innermost.replyFed) {
            feed("\r\n" + innermost.expected + "\r\n");
            innermost.replyFed = true;
            m_patience = PatienceTurns;
        } else {
            FUZZ_CHECK(--m_patience > 0,
                       "a whole reply line after the stream did not end its wait");
        }
        schedule();
    }

    void feed(const QByteArray &bytes)
    {
        for (const char byte : bytes) {
            if (m_codePending) {
                m_codePending = false;
                m_expectedKeys += byte;
                continue;
            }
            m_expectedBatches += byte;
            if (byte == ModemLink::KeyCodeMark)
                m_codePending = true;
            else
                m_received += byte;
        }
        m_link.intakeBytes(bytes);

        const ReceiveBuffer &buffer = m_link.buffer();
        FUZZ_CHECK(buffer.count() >= 0 && buffer.count() <= ReceiveBuffer::Capacity,
                   "RxCount out of 0..1000");
        const QByteArrayView held = buffer.held();
        FUZZ_CHECK(held.size() == buffer.count(), "held bytes differ from RxCount");
        FUZZ_CHECK(m_received.endsWith(held), "the buffer is not the newest bytes received");
        FUZZ_CHECK(!held.contains(ModemLink::KeyCodeMark), "a code mark entered the buffer");
        FUZZ_CHECK(m_keys == m_expectedKeys, "a key code was lost, doubled or misread");
        FUZZ_CHECK(m_batches == m_expectedBatches, "notification texts differ from the stream");
        // Only the newest bytes matter for the buffer check; keep the model small.
        if (m_received.size() > 4 * ReceiveBuffer::Capacity)
            m_received.remove(0, m_received.size() - 2 * ReceiveBuffer::Capacity);
    }

    FuzzedDataProvider &m_input;
    SerialPort m_port; // never opened: bytes come through intakeBytes()
    ModemLink m_link {m_port};
    std::vector<Wait> m_waits;
    QByteArray m_keys;
    QByteArray m_batches;
    QByteArray m_expectedKeys;
    QByteArray m_expectedBatches;
    QByteArray m_received;
    bool m_codePending = false;
    bool m_done = false;
    int m_patience = 0;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The waits run the event loop, which needs an application object; libFuzzer's own
    // options stay away from it.
    static int appArgc = 1;
    static char *appArgv[] = {(*argv)[0], nullptr};
    static QCoreApplication app(appArgc, appArgv);
    Q_UNUSED(argc);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    Run(input).run();
    return 0;
}
