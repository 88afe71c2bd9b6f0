/*
 * Builds form POST bodies: wide text becomes UTF-8 and each byte outside the unreserved set is
 * percent-escaped before being joined as name=value.
 */
#include "report/transport/form_body.h"

#include <windows.h>

namespace transport {

std::string Utf8FromWide(const wchar_t* text) {
    if (!text || !*text) return std::string();
    // With a length of -1 the count includes the terminator, so 1 means empty text; the resize
    // then drops the terminator from the result.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return std::string();
    std::string result(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, &result[0], size, nullptr, nullptr);
    result.resize(static_cast<size_t>(size) - 1);
    return result;
}

std::string FormEscape(const std::string& bytes) {
    // Each byte outside the unreserved set becomes three characters, which the reserve allows for:
    // "a+b" gives "a%2Bb" and the UTF-8 byte 0xC3 gives "%C3".
    static const char kHex[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(bytes.size() * 3);
    for (char c : bytes) {
        const unsigned char byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' || byte == '.' ||
                                byte == '~';
        if (unreserved) {
            result += c;
        } else {
            result += '%';
            result += kHex[byte >> 4];
            result += kHex[byte & 0x0F];
        }
    }
    return result;
}

void AppendFormField(std::string* body, const std::string& name, const std::string& value) {
    // An empty body takes no "&": adding ("b", "x y") to "a=1" gives "a=1&b=x%20y".
    if (!body->empty()) *body += '&';
    *body += FormEscape(name);
    *body += '=';
    *body += FormEscape(value);
}

}  // namespace transport
