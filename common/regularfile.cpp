#include "regularfile.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace RegularFile {

bool isSpecial(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isFile() && !info.isDir();
}

QString specialError()
{
    return QCoreApplication::translate("RegularFile", "Not a regular file");
}

} // namespace RegularFile
