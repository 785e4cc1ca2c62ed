#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <optional>

// The voice compression methods a modem lists in answer to AT+VSM=?, one a line:
// <cml>,<cmid>,<bps>,<tm>,<vsr>,<sds>,<sel>, as in
//   128,"8-BIT LINEAR",8,0,(7200,8000,11025),0,0
//   +VSM: 1,"UNSIGNED PCM",8,0,8000,(0),(0)
// Chips differ in the codes and in how they write the lists, so the method is found by name.
namespace VoiceMethods {

// The code of the first listed method that sends 8-bit unsigned samples ("8-BIT LINEAR", or
// "UNSIGNED PCM" with 8 bits) at 8000 samples a second; none when the modem lists none.
// Lines that are not a method (OK, an echo, blank) are passed over.
std::optional<int> unsignedPcm8000(const QByteArrayList &lines);

} // namespace VoiceMethods
