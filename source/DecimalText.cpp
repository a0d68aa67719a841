#include "DecimalText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace DecimalText
{
namespace
{
bool isDigit (char c) { return c >= '0' && c <= '9'; }
bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The power of ten of a number's leading significant digit, saturating, so
// that an out-of-range number can be told apart as too large or too small.
long decimalExponent (const std::string& number)
{
    const auto exponentPos = number.find_first_of ("eE");
    const auto mantissa = number.substr (0, exponentPos);
    const auto point = std::min (mantissa.find ('.'), mantissa.size());
    const auto firstSignificant = mantissa.find_first_of ("123456789");

    if (firstSignificant == std::string::npos)
        return std::numeric_limits<long>::min();

    long exponent = firstSignificant < point ? (long) (point - firstSignificant) - 1
                                             : -(long) (firstSignificant - point);

    if (exponentPos != std::string::npos)
    {
        long written = 0;
        auto i = exponentPos + 1;
        const bool negative = i < number.size() && number[i] == '-';

        if (i < number.size() && (number[i] == '+' || number[i] == '-'))
            ++i;

        for (; i < number.size(); ++i)
            written = std::min (written * 10 + (number[i] - '0'), 100000000L);

        exponent += negative ? -written : written;
    }

    return exponent;
}
} // namespace

bool hasLongExponent (std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != 'e' && text[i] != 'E')
            continue;

        auto j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        while (j < text.size() && text[j] == '0')
            ++j;

        std::size_t digits = 0;
        while (j < text.size() && isDigit (text[j]))
            ++j, ++digits;

        if (digits >= 5)
            return true;
    }

    return false;
}

double leadingValue (std::string_view text)
{
    std::size_t i = 0;

    while (i < text.size() && isSpace (text[i]))
        ++i;

    bool negative = false;

    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';

    const auto mantissaStart = i;
    std::size_t digits = 0;

    for (; i < text.size() && isDigit (text[i]); ++i)
        ++digits;

    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && isDigit (text[i]); ++i)
            ++digits;

    if (digits == 0)
        return 0.0;

    auto end = i;

    if (i < text.size() && (text[i] == 'e' || text[i] == 'E'))
    {
        auto j = i + 1;

        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;

        if (j < text.size() && isDigit (text[j]))
        {
            while (j < text.size() && isDigit (text[j]))
                ++j;
            end = j;
        }
    }

    // from_chars takes no leading '+', and wants at least one digit before a
    // lone '.', so hand it a tidy copy of the number.
    std::string number (text.substr (mantissaStart, end - mantissaStart));

    if (number.front() == '.')
        number.insert (number.begin(), '0');

    double value = 0.0;
    const auto result = std::from_chars (number.data(), number.data() + number.size(), value);

    if (result.ec == std::errc::result_out_of_range)
        value = decimalExponent (number) > 0 ? std::numeric_limits<double>::max() : 0.0;
    else if (result.ec != std::errc() || ! std::isfinite (value))
        value = 0.0;

    return negative ? -value : value;
}
} // namespace DecimalText
