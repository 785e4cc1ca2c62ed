// The module "varnel-numbers": the number rules' questions answered by libphonenumber.

#include "phonenumbers.h"

#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>

#include <set>
#include <string>

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;

namespace {

const PhoneNumberUtil &util() { return *PhoneNumberUtil::GetInstance(); }

PhoneNumbers::ParseError parseError(PhoneNumberUtil::ErrorType error)
{
    switch (error) {
    case PhoneNumberUtil::NO_PARSING_ERROR:
        return PhoneNumbers::ParseError::None;
    case PhoneNumberUtil::INVALID_COUNTRY_CODE_ERROR:
        return PhoneNumbers::ParseError::InvalidCountryCode;
    case PhoneNumberUtil::TOO_SHORT_AFTER_IDD:
    case PhoneNumberUtil::TOO_SHORT_NSN:
        return PhoneNumbers::ParseError::TooShort;
    case PhoneNumberUtil::TOO_LONG_NSN:
        return PhoneNumbers::ParseError::TooLong;
    case PhoneNumberUtil::NOT_A_NUMBER:
        break;
    }
    return PhoneNumbers::ParseError::NotANumber;
}

class LibPhoneNumbers final : public PhoneNumbers
{
public:
    int countryCodeForRegion(const QString &region) const override
    {
        return util().GetCountryCodeForRegion(region.toStdString());
    }

    QStringList supportedRegions() const override
    {
        std::set<std::string> regions;
        util().GetSupportedRegions(&regions);
        QStringList codes;
        for (const std::string &region : regions)
            codes << QString::fromStdString(region);
        return codes;
    }

    Dialled dialledFrom(const QString &international, const QString &region) const override
    {
        PhoneNumber number;
        const auto error = util().Parse(international.toStdString(), region.toStdString(), &number);
        if (error != PhoneNumberUtil::NO_PARSING_ERROR)
            return {parseError(error), {}, {}};
        Dialled dialled;
        if (number.has_extension())
            dialled.extension = QString::fromStdString(number.extension());
        number.clear_extension();
        std::string formatted;
        util().FormatOutOfCountryCallingNumber(number, region.toStdString(), &formatted);
        dialled.formatted = QString::fromStdString(formatted);
        return dialled;
    }

    std::optional<QString> e164(const QString &written, const QString &region) const override
    {
        PhoneNumber number;
        if (util().Parse(written.toStdString(), region.toStdString(), &number)
            != PhoneNumberUtil::NO_PARSING_ERROR)
            return std::nullopt;
        std::string e164;
        util().Format(number, PhoneNumberUtil::E164, &e164);
        if (number.has_extension())
            e164 += ";ext=" + number.extension();
        return QString::fromStdString(e164);
    }

    std::optional<QString> inOriginalFormat(const QString &received,
                                            const QString &region) const override
    {
        PhoneNumber number;
        if (util().ParseAndKeepRawInput(received.toStdString(), region.toStdString(), &number)
            != PhoneNumberUtil::NO_PARSING_ERROR)
            return std::nullopt;
        std::string formatted;
        util().FormatInOriginalFormat(number, region.toStdString(), &formatted);
        return QString::fromStdString(formatted);
    }
};

} // namespace

extern "C" Q_DECL_EXPORT const PhoneNumbers *varnelPhoneNumbers()
{
    static const LibPhoneNumbers numbers;
    return &numbers;
}
