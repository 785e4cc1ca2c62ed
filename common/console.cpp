#include "console.h"

#include <cstdio>

namespace Console {

void error(const QString &text)
{
    std::fprintf(stderr, "varnel: %s\n", qPrintable(text));
    std::fflush(stderr);
}

} // namespace Console
