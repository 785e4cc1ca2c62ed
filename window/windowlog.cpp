#include "windowlog.h"

Q_LOGGING_CATEGORY(lcWindow, "varnel.window", QtWarningMsg)
