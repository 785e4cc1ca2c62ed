/*
 * Logging category for notification problems, hidden below warnings by default.
 */
#include "notifylog.h"

Q_LOGGING_CATEGORY(lcNotify, "varnel.notify", QtWarningMsg)
