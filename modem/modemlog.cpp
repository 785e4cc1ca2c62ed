/*
 * Defines lcModem; only its warnings and worse are shown by default.
 */
#include "modemlog.h"

Q_LOGGING_CATEGORY(lcModem, "varnel.modem", QtWarningMsg)
