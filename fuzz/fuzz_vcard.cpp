// The vCard reader on any bytes.
//
// Invariants: see contactschecks.h; beyond them the reader never fails (ASan, UBSan) and,
// with its input bounded by the fuzzer, never takes long (libFuzzer's timeout).

#include "contactschecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    checkContacts(VCardReader::read(
            QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size))));
    return 0;
}
