#pragma once

#include <QLoggingCategory>

// The phone book file: what could not be read or written; with
// QT_LOGGING_RULES="varnel.phonebook.debug=true" also what was loaded.
Q_DECLARE_LOGGING_CATEGORY(lcPhoneBook)
