#pragma once

#include <QLoggingCategory>

// The call history file, enabled with QT_LOGGING_RULES="varnel.history.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcHistory)
