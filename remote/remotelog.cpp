#include "remotelog.h"

Q_LOGGING_CATEGORY(lcRemote, "varnel.remote", QtWarningMsg)
