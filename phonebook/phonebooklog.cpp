#include "phonebooklog.h"

Q_LOGGING_CATEGORY(lcPhoneBook, "varnel.phonebook", QtWarningMsg)
