/*
 * Moves voice samples in and out of DLE framing. framed() doubles each DLE for sending, and
 * DleDecoder splits received bytes into sample runs and event codes, carrying a DLE that ends one
 * read over to the next.
 */
#include "dleframing.h"

QByteArray Dle::framed(QByteArrayView samples)
{
    const qsizetype marks = samples.count(Mark);
    if (marks == 0)
        return samples.toByteArray();
    QByteArray out;
    out.reserve(samples.size() + marks);
    for (const char byte : samples) {
        out.append(byte);
        if (byte == Mark)
            out.append(Mark);
    }
    return out;
}

DleDecoder::DleDecoder(std::function<void(QByteArrayView)> samples,
                       std::function<void(char)> event)
    : m_samples(std::move(samples))
    , m_event(std::move(event))
{ }

qsizetype DleDecoder::feedUntil(QByteArrayView bytes, char stop)
{
    qsizetype from = 0;
    // A DLE held from the last read pairs with this read's first byte: a second DLE gives one
    // sample byte 16, anything else an event.
    if (m_dlePending && !bytes.isEmpty()) {
        m_dlePending = false;
        from = 1;
        if (bytes.front() == Dle::Mark)
            m_samples(bytes.first(1));
        else
            m_event(bytes.front());
        if (stop != 0 && bytes.front() == stop)
            return from;
    }
    // Runs of samples go out whole, cut only at each DLE.
    while (from < bytes.size()) {
        const qsizetype mark = bytes.indexOf(Dle::Mark, from);
        if (mark < 0) {
            m_samples(bytes.sliced(from));
            return bytes.size();
        }
        if (mark > from)
            m_samples(bytes.sliced(from, mark - from));
        // A DLE as the last byte has no code yet, so it is held and the whole read counts as
        // taken.
        if (mark + 1 == bytes.size()) {
            m_dlePending = true;
            return bytes.size();
        }
        const char code = bytes.at(mark + 1);
        from = mark + 2;
        if (code == Dle::Mark) {
            m_samples(bytes.sliced(mark, 1));
            continue;
        }
        m_event(code);
        // Returning just past the stop code leaves the bytes behind it, such as lines after
        // <DLE><ETX>, to the caller.
        if (stop != 0 && code == stop)
            return from;
    }
    return bytes.size();
}
