// The body of a form POST, application/x-www-form-urlencoded: name=value
// pairs joined by "&", names and values as UTF-8 in which every byte but
// A-Z a-z 0-9 - _ . ~ is written %XX. "+", "/" and "=" are escaped too: the
// report carries Base64 text, and a server reads an unescaped "+" as a
// blank.
#pragma once

#include <string>

namespace transport {

// UTF-8 of wide text; empty for null or empty text.
std::string Utf8FromWide(const wchar_t* text);

// The bytes with everything but the unreserved characters as %XX (upper
// case hex digits).
std::string FormEscape(const std::string& bytes);

// Appends name=value to the body, after a "&" when it holds a field already.
void AppendFormField(std::string* body, const std::string& name, const std::string& value);

}  // namespace transport
