#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>

// Every byte the modem sends, held until a reply wait consumes it line by line.
// Positions count from 1; position 0 is never written and stays 0.
class ReceiveBuffer
{
public:
    static constexpr int Capacity = 1000;

    // Start-up reset: nothing held.
    void reset();
    // Holds one more byte. When full, the oldest held line (or, with no complete line,
    // the oldest byte) makes room, so the newest bytes, where a reply is, are kept.
    void append(char byte);
    // A complete line, ended by CR or LF, lies among the held bytes.
    bool hasLine() const { return m_lineEnds > 0; }
    // Takes the oldest complete line, without its CR, its LF or a CR LF pair.
    // An empty line comes back empty. Call only when hasLine().
    QByteArray takeLine();

    int count() const { return RxCount; }
    QByteArrayView held() const;

private:
    void dropFront(int bytes);

    std::array<char, Capacity + 1> RxBuf {};
    int RxCount = 0;
    int m_lineEnds = 0; // CR and LF bytes among the held ones
};
