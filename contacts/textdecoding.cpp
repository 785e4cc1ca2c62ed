#include "textdecoding.h"

#include <QStringDecoder>

namespace TextDecoding {

namespace {

    QString decodeLegacy(QByteArrayView bytes)
    {
        // Qt reaches Windows-1252 through ICU; a build without it still keeps every byte.
        QStringDecoder windows("windows-1252", QStringDecoder::Flag::Stateless);
        if (windows.isValid())
            return windows.decode(bytes);
        return QString::fromLatin1(bytes);
    }

    QString decodeUtf8OrLegacy(QByteArrayView bytes)
    {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = utf8.decode(bytes);
        if (!utf8.hasError())
            return text;
        return decodeLegacy(bytes);
    }

} // namespace

QString decode(QByteArrayView bytes)
{
    if (const auto encoding = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*encoding, QStringDecoder::Flag::Stateless);
        return decoder.decode(bytes);
    }
    return decodeUtf8OrLegacy(bytes);
}

QString decode(QByteArrayView bytes, QByteArrayView charset)
{
    if (!charset.isEmpty()) {
        QStringDecoder named(charset.toByteArray().constData(), QStringDecoder::Flag::Stateless);
        if (named.isValid()) {
            QString text = named.decode(bytes);
            if (!named.hasError())
                return text;
        }
    }
    return decodeUtf8OrLegacy(bytes);
}

QByteArray toUtf8(QByteArrayView bytes)
{
    const auto encoding = QStringConverter::encodingForData(bytes);
    if (!encoding || *encoding == QStringConverter::Utf8) {
        // A UTF-8 mark is dropped; anything else is left to the reader, value by value.
        if (bytes.startsWith("\xEF\xBB\xBF"))
            return bytes.sliced(3).toByteArray();
        return bytes.toByteArray();
    }
    return decode(bytes).toUtf8();
}

} // namespace TextDecoding
