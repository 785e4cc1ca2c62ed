#pragma once

#include <QLoggingCategory>

// Why the desktop shows no notifications, enabled with QT_LOGGING_RULES="varnel.notify.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcNotify)
