#include "contactfile.h"

#include "csvreader.h"
#include "csvwriter.h"
#include "vcardreader.h"
#include "vcardwriter.h"

#include <common/wholefile.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace ContactFile {

std::optional<Format> formatOf(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"vcf" || suffix == u"vcard")
        return Format::VCard;
    if (suffix == u"csv")
        return Format::Csv;
    return std::nullopt;
}

Contacts::ReadResult read(const QString &path)
{
    Contacts::ReadResult result;
    const QFileInfo info(path);
    // A device or a FIFO could be read for ever.
    if (info.exists() && !info.isFile()) {
        result.error = info.isDir()
                ? QCoreApplication::translate("Contacts", "It is a folder.")
                : QCoreApplication::translate("Contacts", "It is not a regular file.");
        return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = file.errorString();
        return result;
    }
    if (file.size() > MaxFileSize) {
        result.error = QCoreApplication::translate("Contacts",
                                                   "It is larger than %1 MB: too large for "
                                                   "a contacts file.")
                               .arg(MaxFileSize / (1024 * 1024));
        return result;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        result.error = file.errorString();
        return result;
    }

    std::optional<Format> format = formatOf(path);
    if (!format) {
        const QByteArray start = bytes.first(qMin(bytes.size(), qsizetype(4096))).toUpper();
        format = start.contains("BEGIN:VCARD") ? Format::VCard : Format::Csv;
    }
    return *format == Format::VCard ? VCardReader::read(bytes) : CsvReader::read(bytes);
}

std::optional<QString> write(const QString &path, const QList<BookFile::Entry> &entries)
{
    const std::optional<Format> format = formatOf(path);
    if (!format)
        return QCoreApplication::translate("Contacts",
                                           "Name the file .vcf for vCard or .csv for CSV.");
    return WholeFile::save(path,
                          *format == Format::VCard ? VCardWriter::write(entries)
                                                   : CsvWriter::write(entries));
}

} // namespace ContactFile
