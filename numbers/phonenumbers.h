#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What the number rules ask of the telephone number library. It lives in the module
// "varnel-numbers", with the library and its own dependencies, and is loaded the first time a
// number needs the rules: a start with no country set, or before the first call, loads none of it.
class PhoneNumbers
{
public:
    // The library's reasons for not reading a number.
    enum class ParseError { None, InvalidCountryCode, TooShort, TooLong, NotANumber };

    struct Dialled
    {
        ParseError error = ParseError::None;
        QString formatted; // as dialled from the region, '~' marking a wait for a dial tone
        QString extension; // dialled once the call is answered
    };

    virtual ~PhoneNumbers() = default;

    // The calling code of a region ("IT": 39); 0 for a region without one.
    virtual int countryCodeForRegion(const QString &region) const = 0;
    virtual QStringList supportedRegions() const = 0;
    // An international number as a modem in region dials it.
    virtual Dialled dialledFrom(const QString &international, const QString &region) const = 0;
    // The number in E.164 form, ";ext=" and its extension after it; none when it cannot be read.
    virtual std::optional<QString> e164(const QString &written, const QString &region) const = 0;
    // The number as region writes it, keeping the way it was received; none when it cannot be
    // read.
    virtual std::optional<QString> inOriginalFormat(const QString &received,
                                                    const QString &region) const = 0;

    // The module's one instance, loaded on first use; nullptr when it cannot be, said once on
    // standard error.
    static const PhoneNumbers *instance();
};

// What the module exports, under the name "varnelPhoneNumbers".
extern "C" {
using VarnelPhoneNumbersFunction = const PhoneNumbers *(*)();
}
