#pragma once

#include <QByteArrayView>

#include <functional>

// Finds the modem's "RING" lines in what it reports, however the notifications cut them, so
// that a call is noticed also when it brings no caller identification. The text goes on to
// whoever reads it (caller identification) in pieces cut behind each RING line, so that a
// RING and a number line in one notification are told in the order they came.
class RingScanner
{
public:
    RingScanner(std::function<void(QByteArrayView text)> text, std::function<void()> rang)
        : m_text(std::move(text))
        , m_rang(std::move(rang))
    { }

    // The bytes of one port notification, as CallerId takes them.
    void scan(QByteArrayView batchText);
    // Whether line, a whole line without its CR LF and key code marks, is a RING scan() tells.
    static bool isRing(QByteArrayView line);

private:
    std::function<void(QByteArrayView)> m_text;
    std::function<void()> m_rang;
    // How much of "RING" the current line has matched so far; -1: the line is another one.
    int m_matched = 0;
};
