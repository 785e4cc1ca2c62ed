#include "console.h"

#include <cstdio>

namespace Console {

void error(const QString &text)
{
    std::fprintf(stderr, "%s\n", qPrintable(prefixed(text)));
    std::fflush(stderr);
}

QString prefixed(const QString &text) { return QStringLiteral("varnel: ") + text; }

} // namespace Console
