#pragma once

#include <QLoggingCategory>

// The modem traffic, enabled with QT_LOGGING_RULES="varnel.modem.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcModem)
