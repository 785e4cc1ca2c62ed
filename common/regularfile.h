#pragma once

#include <QString>

namespace RegularFile {

// Something other than a file stands at the path (a device, a FIFO, a socket, also behind a
// link). Reading it could block on a FIFO nobody writes or never end on a device; replacing
// it would put a file in place of a device node, even one in /dev. Directories are left to
// the callers, which report them as such.
bool isSpecial(const QString &path);

// The reason given when a path is refused for that.
QString specialError();

} // namespace RegularFile
