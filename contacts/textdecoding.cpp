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
    // Most named charsets are UTF-8, which needs no look-up by name.
    if (!charset.isEmpty() && charset.compare("UTF-8", Qt::CaseInsensitive) != 0) {
        QStringDecoder named(charset.toByteArray().constData(), QStringDecoder::Flag::Stateless);
        if (named.isValid()) {
            QString text = named.decode(bytes);
            if (!named.hasError())
                return text;
        }
    }
    return decodeUtf8OrLegacy(bytes);
}

QByteArrayView asUtf8(QByteArrayView bytes, QByteArray &storage)
{
    const auto encoding = QStringConverter::encodingForData(bytes);
    if (!encoding || *encoding == QStringConverter::Utf8) {
        // Without a mark, values that are not UTF-8 are left to the reader, one by one.
        if (bytes.startsWith("\xEF\xBB\xBF"))
            return bytes.sliced(3);
        return bytes;
    }
    storage = decode(bytes).toUtf8();
    return storage;
}

} // namespace TextDecoding
