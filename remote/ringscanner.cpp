#include "ringscanner.h"

namespace {
constexpr QByteArrayView Ring = "RING";
constexpr char KeyCodeMark = 16;
} // namespace

bool RingScanner::isRing(QByteArrayView line) { return line == Ring; }

void RingScanner::scan(QByteArrayView batchText)
{
    qsizetype passedOn = 0;
    for (qsizetype i = 0; i < batchText.size(); ++i) {
        const char byte = batchText[i];
        if (byte == '\r' || byte == '\n') {
            if (m_matched == Ring.size()) {
                m_text(batchText.sliced(passedOn, i + 1 - passedOn));
                passedOn = i + 1;
                m_rang();
            }
            m_matched = 0;
        } else if (byte == KeyCodeMark) {
            // The receive path takes a key out and leaves its mark: no text of the line.
        } else if (m_matched >= 0 && m_matched < Ring.size() && byte == Ring[m_matched]) {
            ++m_matched;
        } else {
            m_matched = -1;
        }
    }
    if (passedOn < batchText.size() || batchText.isEmpty())
        m_text(batchText.sliced(passedOn));
}
