#include "instancelog.h"

Q_LOGGING_CATEGORY(lcInstance, "varnel.instance", QtInfoMsg)
