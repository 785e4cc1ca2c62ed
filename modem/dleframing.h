#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

// Voice data as it crosses the port between CONNECT and <DLE><ETX>: every byte is a sample
// or part of a DLE code. A sample byte 16 travels doubled; DLE and any other byte is an
// event (a key, silence, the end of the data).
namespace Dle {

inline constexpr char Mark = 16; // DLE
inline constexpr char EndOfData = 3; // ETX: <DLE><ETX> ends the voice data
inline constexpr char Abort = '!'; // <DLE>!: ends a recording at the host's wish

// The samples as they go to the modem: each byte 16 doubled.
QByteArray framed(QByteArrayView samples);
// The two bytes that end what the host sends, and that stop a recording.
inline QByteArray endOfData() { return QByteArray {"\x10\x03", 2}; }
inline QByteArray abort() { return QByteArray {"\x10!", 2}; }

} // namespace Dle

// Takes the modem's voice data apart into samples and events, in the order they came. A read
// may end between a DLE and its code: the DLE is held until the next read brings the code.
class DleDecoder
{
public:
    // samples: a run of sample bytes; event: the code behind a DLE. Either may be called
    // several times per feed, in the order of the bytes.
    DleDecoder(std::function<void(QByteArrayView samples)> samples,
               std::function<void(char code)> event);

    void feed(QByteArrayView bytes) { feedUntil(bytes, 0); }
    // The same, stopping right after the event code stop (handed to the event handler too);
    // returns how many bytes it took: all of them when stop did not come. 0 never stops.
    qsizetype feedUntil(QByteArrayView bytes, char stop);
    // Forgets a DLE held from the last read: the data has ended another way.
    void reset() { m_dlePending = false; }
    bool holdsDle() const { return m_dlePending; }

private:
    std::function<void(QByteArrayView)> m_samples;
    std::function<void(char)> m_event;
    bool m_dlePending = false;
};
