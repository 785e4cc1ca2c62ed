#pragma once

#include <QString>
#include <QStringView>

// A number to dial from a tel: link (RFC 3966), as a browser hands it over, or typed alone.
// Nothing from outside reaches the modem unchecked: what is left once the link is read must
// be a dial string made of keys and pauses only.
namespace TelUrl {

struct Number
{
    QString number; // a dial string (common/dialstring.h); empty when refused
    QString error; // why it was refused, for the user

    bool isValid() const { return error.isEmpty(); }
};

// Whether an argument is meant as a tel: link (the scheme, in any case).
bool isLink(QStringView argument);

// "tel:+39-040-555-0199;ext=12" and "+39 (040) 555.0199" alike: percent-encoding decoded
// first, parameters after ';' dropped, and the rest read by the one rule for any number to
// dial (common/dialstring.h): separators and spaces go, anything else but keys is refused.
Number parse(QStringView text);

// Text from outside, safe to print in a message: control and non-ASCII characters escaped,
// cut short when long.
QString printable(QStringView text);

} // namespace TelUrl
