#pragma once

#include <phonebook/phonebook.h>

#include <QString>

#include <optional>

// The caller match rule stated as the plain scan of every slot, lowest first: the yardstick
// that the phone book's indexed lookup is checked and timed against.
inline std::optional<int> plainCallerScan(const PhoneBook &book, const QString &caller)
{
    if (caller.isEmpty())
        return std::nullopt;
    for (int slot = 0; slot < book.BookCount(); ++slot) {
        const QString stored = book.BookNumbers(slot);
        if (!stored.isEmpty() && (caller.contains(stored) || stored.contains(caller)))
            return slot;
    }
    return std::nullopt;
}
