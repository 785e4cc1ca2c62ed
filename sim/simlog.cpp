#include "simlog.h"

Q_LOGGING_CATEGORY(lcSim, "varnel.sim", QtWarningMsg)
