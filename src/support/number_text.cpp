#include "support/number_text.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "support/gbk_text.h"

namespace tessaloom {
namespace {

// The ASCII form of the character at `at` for number reading, and its length in bytes.
// Full-width digits (A3 B0..A3 B9), signs (A3 AB, A3 AD), point (A3 AE) and exponent letters
// (A3 C5, A3 E5) read as their ASCII forms; the full-width blank (A1 A1) as a blank. Any other
// two-byte character reads as a byte that ends the number.
char AsciiFormAt(std::string_view text, std::size_t at, std::size_t& length) {
    const unsigned char first = text[at];
    length = 1;
    if (!IsGbkLeadByte(first) || at + 1 >= text.size() || !IsGbkTrailByte(text[at + 1])) {
        return static_cast<char>(first);
    }
    length = 2;
    const unsigned char second = text[at + 1];
    if (first == 0xA1 && second == 0xA1) return ' ';
    if (first == 0xA3) {
        if (second >= 0xB0 && second <= 0xB9) return static_cast<char>('0' + (second - 0xB0));
        switch (second) {
            case 0xAB:
                return '+';
            case 0xAD:
                return '-';
            case 0xAE:
                return '.';
            case 0xC5:
                return 'E';
            case 0xE5:
                return 'e';
            default:
                break;
        }
    }
    return '\x01';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

double ReadNumber(std::string_view text) {
    // First the ASCII forms of the characters, up to the first that cannot be part of a
    // number; then the longest number at the start of that.
    std::string ascii;
    ascii.reserve(text.size());
    for (std::size_t at = 0, length = 0; at < text.size(); at += length) {
        const char c = AsciiFormAt(text, at, length);
        if (!(IsDigit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E' || c == ' ')) {
            break;
        }
        ascii.push_back(c);
    }

    std::size_t at = ascii.find_first_not_of(' ');
    if (at == std::string::npos) return 0;
    bool negative = false;
    if (ascii[at] == '+' || ascii[at] == '-') {
        negative = ascii[at] == '-';
        ++at;
    }
    const std::size_t mantissaStart = at;
    std::size_t digits = 0;
    while (at < ascii.size() && IsDigit(ascii[at])) ++at, ++digits;
    if (at < ascii.size() && ascii[at] == '.') {
        ++at;
        while (at < ascii.size() && IsDigit(ascii[at])) ++at, ++digits;
    }
    if (digits == 0) return 0;
    std::size_t end = at;
    if (at < ascii.size() && (ascii[at] == 'e' || ascii[at] == 'E')) {
        std::size_t exponent = at + 1;
        if (exponent < ascii.size() && (ascii[exponent] == '+' || ascii[exponent] == '-')) {
            ++exponent;
        }
        if (exponent < ascii.size() && IsDigit(ascii[exponent])) {
            while (exponent < ascii.size() && IsDigit(ascii[exponent])) ++exponent;
            end = exponent;
        }
    }

    // from_chars does not take a leading "+" and is independent of the locale.
    double value = 0;
    const char* first = ascii.data() + mantissaStart;
    const char* last = ascii.data() + end;
    const auto result = std::from_chars(first, last, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // Too small is zero; too large is no usable number either.
        return 0;
    }
    if (result.ec != std::errc()) return 0;
    return negative ? -value : value;
}

std::string FormatNumber(double value) {
    // A value that is not finite (an overflowing product) is never written into a field.
    if (!std::isfinite(value)) return "0";
    // to_chars with a precision writes like printf's "%.13g" in the "C" locale.
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 13);
    if (result.ec != std::errc()) return "0";
    return std::string(buffer, result.ptr);
}

std::string RoundDecimalText(std::string_view written, int places) {
    if (places < 0 || written.find_first_of("eE") != std::string_view::npos) {
        return std::string(written);
    }
    std::string_view sign;
    if (!written.empty() && written.front() == '-') {
        sign = written.substr(0, 1);
        written.remove_prefix(1);
    }
    const std::size_t point = written.find('.');
    if (point == std::string_view::npos || written.size() - point - 1 <= std::size_t(places)) {
        return std::string(sign) + std::string(written);
    }
    // The kept digits without the point, rounded up by one unit when the first dropped digit
    // is 5 or more.
    std::string digits(written.substr(0, point));
    digits.append(written.substr(point + 1, static_cast<std::size_t>(places)));
    if (written[point + 1 + static_cast<std::size_t>(places)] >= '5') {
        std::size_t at = digits.size();
        while (at > 0 && digits[at - 1] == '9') digits[--at] = '0';
        if (at == 0) {
            digits.insert(digits.begin(), '1');
        } else {
            ++digits[at - 1];
        }
    }
    const std::size_t whole = digits.size() - static_cast<std::size_t>(places);
    std::string out(digits.substr(0, whole));
    std::string fraction = digits.substr(whole);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) out.append(".").append(fraction);
    if (out.empty()) out = "0";
    const bool zero = out.find_first_not_of("0.") == std::string::npos;
    return zero ? out : std::string(sign) + out;
}

}  // namespace tessaloom
