#pragma once

#include "readresult.h"

#include <QByteArrayView>

// vCard 2.1, 3.0 and 4.0, one card or many: each card's name (FN, else N, NICKNAME or ORG)
// and each of its numbers (TEL, text or tel: URI). Everything else is passed over without
// being copied, so photos and other large values cost only a scan. A card that cannot be
// used is skipped and counted; no input makes the reader fail.
namespace VCardReader {

Contacts::ReadResult read(QByteArrayView bytes);

} // namespace VCardReader
