#pragma once

#include <QLoggingCategory>

// The simulated modem's traffic, enabled with QT_LOGGING_RULES="varnel.sim.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcSim)
