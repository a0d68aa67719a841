#pragma once

#include <string_view>

namespace DecimalText
{
// Reads the decimal number at the start of a text, after leading white space:
// an optional sign, digits with an optional decimal point, an optional
// exponent. Text without a leading number reads as 0, and so do "nan" and
// "inf", which are not decimal numbers. A number too large for a double reads
// as the largest finite double of its sign, so callers can clamp it; the
// result is always finite. The decimal point is a full stop in every locale.
double leadingValue (std::string_view text);

// True when the text holds an exponent of five or more significant digits
// anywhere ("1e400000"). The framework's own number reader overflows an int
// on such exponents, so such text must not reach it.
bool hasLongExponent (std::string_view text);
} // namespace DecimalText
