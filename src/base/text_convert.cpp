/*
 * Converts between wide text and a code page's multibyte text by calling the Windows conversion
 * twice, once to size the buffer and once to fill it. It also compares narrow strings while
 * ignoring ASCII case.
 */
#include "base/text_convert.h"

#include <climits>

std::string WideToMultiByte(const std::wstring& text, UINT codePage) {
    // The API takes an int length, so text longer than INT_MAX gives empty instead of a truncated
    // length. With an explicit length, embedded nulls are converted and no terminator is written.
    if (text.empty() || text.size() > INT_MAX) return std::string();
    const int length = static_cast<int>(text.size());
    int size = ::WideCharToMultiByte(codePage, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::string();
    std::string bytes(static_cast<size_t>(size), '\0');
    size = ::WideCharToMultiByte(codePage, 0, text.data(), length, &bytes[0], size, nullptr, nullptr);
    if (size <= 0) return std::string();
    bytes.resize(static_cast<size_t>(size));
    return bytes;
}

std::wstring MultiByteToWide(const std::string& bytes, UINT codePage) {
    if (bytes.empty() || bytes.size() > INT_MAX) return std::wstring();
    const int length = static_cast<int>(bytes.size());
    int size = ::MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
    if (size <= 0) return std::wstring();
    std::wstring text(static_cast<size_t>(size), L'\0');
    size = ::MultiByteToWideChar(codePage, 0, bytes.data(), length, &text[0], size);
    if (size <= 0) return std::wstring();
    text.resize(static_cast<size_t>(size));
    return text;
}

bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        // Only the bytes 'A' to 'Z' fold, so bytes of a multibyte character compare exactly: "ABC"
        // equals "abc", but "Ä" does not equal "ä".
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}
