#pragma once

#include <QLoggingCategory>

// The hand-over between two starts of the program: refused requests are warnings; with
// QT_LOGGING_RULES="varnel.instance.debug=true" also what each request did.
Q_DECLARE_LOGGING_CATEGORY(lcInstance)
