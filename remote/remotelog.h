#pragma once

#include <QLoggingCategory>

// Key codes and caller lines, enabled with QT_LOGGING_RULES="varnel.remote.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcRemote)
