#pragma once

#include <QLoggingCategory>

// The window; with QT_LOGGING_RULES="varnel.window.info=true" it reports "shown <ns>" once its
// first frame is painted, for the start-up benchmark.
Q_DECLARE_LOGGING_CATEGORY(lcWindow)
