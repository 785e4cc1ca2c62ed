#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace WholeFile {

// Replaces the file at path with bytes as a whole or not at all: a full disk or a refused
// folder leaves the old file as it was. The system's reason when it could not.
std::optional<QString> save(const QString &path, QByteArrayView bytes);

} // namespace WholeFile
