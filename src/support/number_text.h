// Lenient number reading and the "%.13g" writing of item fields.
#pragma once

#include <string>
#include <string_view>

namespace tessaloom {

// Full-width digits, signs, points and exponent letters are taken as their ASCII forms;
// leading blanks are skipped; an optional sign, digits with an optional point and an optional
// exponent are read up to the first other character. No number at the start reads as 0.
double ReadNumber(std::string_view text);

// "%.13g": at most 13 significant digits, no trailing zeros or point.
std::string FormatNumber(double value);

// A number written by FormatNumber rounded half away from zero to `places` decimals on its
// decimal digits, so that "1.005" gives "1.01" although the double nearest 1.005 lies below
// it. Trailing zeros and a trailing point are dropped as FormatNumber drops them; a text in
// exponent form is returned unchanged.
std::string RoundDecimalText(std::string_view written, int places);

}  // namespace tessaloom
