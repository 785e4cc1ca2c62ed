#include "phonenumbers.h"

#include <common/console.h>
#include <common/modules.h>

const PhoneNumbers *PhoneNumbers::instance()
{
    static const PhoneNumbers *const numbers = [] {
        QString problem;
        const auto function = reinterpret_cast<VarnelPhoneNumbersFunction>(
                Modules::resolve("varnel-numbers", "varnelPhoneNumbers", &problem));
        if (!function) {
            Console::error(problem
                           + QStringLiteral("\nNumbers are dialled, matched and shown as written."));
            return static_cast<const PhoneNumbers *>(nullptr);
        }
        return function();
    }();
    return numbers;
}
