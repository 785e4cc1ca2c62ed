/*
 * Defines lcHistory; its messages below warnings stay off unless a logging rule enables them.
 */
#include "historylog.h"

Q_LOGGING_CATEGORY(lcHistory, "varnel.history", QtWarningMsg)
