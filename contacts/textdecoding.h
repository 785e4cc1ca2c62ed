#pragma once

#include <QByteArrayView>
#include <QString>

// Contacts files come from many programs and many years: UTF-8 mostly, UTF-16 from some
// Windows programs, the Windows code page from older ones.
namespace TextDecoding {

// A byte order mark decides; without one, UTF-8 when the bytes are valid UTF-8, otherwise
// Windows-1252 (Latin-1 with the euro sign and typographic quotes).
QString decode(QByteArrayView bytes);
// The same with a charset named by the file ("ISO-8859-1", "UTF-8", "Shift_JIS"); a name
// that is unknown here counts as none.
QString decode(QByteArrayView bytes, QByteArrayView charset);
// The bytes as UTF-8, whatever the file's encoding, for readers that work on bytes: a view of
// bytes themselves (without a byte order mark) unless they had to be converted into storage.
QByteArrayView asUtf8(QByteArrayView bytes, QByteArray &storage);

} // namespace TextDecoding
