#include "receivebuffer.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr char CR = 13;
constexpr char LF = 10;

bool isLineEnd(char byte) { return byte == CR || byte == LF; }
} // namespace

void ReceiveBuffer::reset()
{
    RxCount = 0;
    m_lineEnds = 0;
}

void ReceiveBuffer::append(char byte)
{
    if (RxCount == Capacity) {
        if (hasLine())
            takeLine();
        else
            dropFront(1);
    }
    RxBuf[++RxCount] = byte;
    if (isLineEnd(byte))
        ++m_lineEnds;
}

QByteArray ReceiveBuffer::takeLine()
{
    const auto first = RxBuf.begin() + 1;
    const auto last = first + RxCount;
    const auto end = std::find_if(first, last, isLineEnd);
    if (end == last)
        return {};

    QByteArray line(first, end - first);
    int consumed = int(end - first) + 1;
    // A CR LF pair ends one line; a CR followed by anything else (the modem echoing a
    // command before its CR LF framed reply) leaves the next byte to the next line.
    if (*end == CR && consumed < RxCount && RxBuf[consumed + 1] == LF)
        ++consumed;
    dropFront(consumed);
    return line;
}

QByteArrayView ReceiveBuffer::held() const { return QByteArrayView(RxBuf.data() + 1, RxCount); }

void ReceiveBuffer::dropFront(int bytes)
{
    m_lineEnds -= int(std::count_if(RxBuf.begin() + 1, RxBuf.begin() + 1 + bytes, isLineEnd));
    std::memmove(RxBuf.data() + 1, RxBuf.data() + 1 + bytes, size_t(RxCount - bytes));
    RxCount -= bytes;
}
