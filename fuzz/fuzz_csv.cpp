// The contacts CSV reader on any bytes.
//
// Invariants: see contactschecks.h; beyond them the reader never fails (ASan, UBSan).

#include "contactschecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    checkContacts(
            CsvReader::read(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size))));
    return 0;
}
