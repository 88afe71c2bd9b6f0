/*
 * Reads the files the HTTP test endpoint keeps in its folder: the port file, the mode and state
 * files that switch its behaviour, and requests.jsonl with one JSON record per line. CRequestLog
 * keeps a byte offset and the highest seq found at its mark. Since parses only the complete lines
 * after that offset and keeps requests whose seq is above the mark, filtered by the client header
 * when a tag is set. WaitFor polls Since, rereading the file each time. Text fields are turned
 * from the record's UTF-8 back into the bytes the endpoint received.
 */
#include "test_endpoint.h"

#include <cjson/cJSON.h>

#include <cstdlib>

#include "test_support.h"

namespace endpoint_test {

namespace {

const wchar_t kFolder[] = L"C:\\vorud-endpoint";
const char kClientName[] = "X-Vorud-Client";

std::wstring FilePath(const wchar_t* name) { return std::wstring(kFolder) + L"\\" + name; }

// Strips spaces, tabs, CR and LF from both ends. Empty or all-whitespace text gives an empty
// string.
std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The bytes of a recorded string: its characters are U+0000..U+00FF, one a
// byte (UTF-8 in the file).
std::string Latin1Bytes(const char* utf8) {
    std::string bytes;
    if (!utf8) return bytes;
    // The length counts the terminating NUL, so 1 or less means an empty string or a failed
    // conversion.
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    if (length <= 1) return bytes;
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, &wide[0], length);
    // Drops the NUL that the length counted.
    wide.resize(static_cast<size_t>(length) - 1);
    // A character above U+00FF has no single byte and becomes '?'.
    for (wchar_t c : wide) bytes += c <= 0xFF ? static_cast<char>(c) : '?';
    return bytes;
}

// A missing field, or one that is not a string, gives an empty string.
std::string StringField(const cJSON* object, const char* name) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
    return cJSON_IsString(item) ? Latin1Bytes(item->valuestring) : std::string();
}

// The complete lines of the file from the offset on, and the offset after
// the last of them.
std::vector<std::string> LinesFrom(size_t offset, size_t* end) {
    const std::string text = testing_support::ReadFileBytes(FilePath(L"requests.jsonl"));
    std::vector<std::string> lines;
    *end = offset;
    // end only advances past complete lines, so a partly written last line is read again on the
    // next call.
    size_t start = offset;
    for (;;) {
        const size_t newline = text.find('\n', start);
        if (newline == std::string::npos) break;  // a line still being written
        lines.push_back(text.substr(start, newline - start));
        start = newline + 1;
        *end = start;
    }
    return lines;
}

bool Parse(const std::string& line, RecordedRequest* request) {
    cJSON* root = cJSON_Parse(line.c_str());
    if (!root) return false;
    const cJSON* seq = cJSON_GetObjectItemCaseSensitive(root, "seq");
    // A missing or non-numeric seq gives 0, which is never above a mark's seq, so such a record is
    // never returned by Since.
    request->seq = cJSON_IsNumber(seq) ? static_cast<long long>(seq->valuedouble) : 0;
    request->mode = StringField(root, "mode");
    request->method = StringField(root, "method");
    request->path = StringField(root, "path");
    request->query = StringField(root, "query");
    request->body = StringField(root, "body");
    const cJSON* headers = cJSON_GetObjectItemCaseSensitive(root, "headers");
    const cJSON* header = nullptr;
    // Over an object, cJSON_ArrayForEach walks its members, and header->string is each member's
    // name. Values that are not strings are skipped, and a missing headers object yields no
    // iterations.
    cJSON_ArrayForEach(header, headers) {
        if (cJSON_IsString(header))
            request->headers.emplace_back(Latin1Bytes(header->string), Latin1Bytes(header->valuestring));
    }
    cJSON_Delete(root);
    return true;
}

}  // namespace

const std::string* RecordedRequest::Header(const std::string& name) const {
    for (const auto& header : headers) {
        if (header.first.size() == name.size() && ::_stricmp(header.first.c_str(), name.c_str()) == 0)
            return &header.second;
    }
    return nullptr;
}

// A missing port file or non-numeric text gives 0, which callers treat as no endpoint running.
int Port() { return std::atoi(Trimmed(testing_support::ReadFileBytes(FilePath(L"port"))).c_str()); }

std::wstring Url(const std::wstring& path) { return L"http://localhost:" + std::to_wstring(Port()) + path; }

bool SetMode(const std::string& mode, DWORD timeoutMs) {
    // An empty mode file leaves the mode as it was, so the moment between
    // truncating and writing changes nothing.
    if (!testing_support::WriteFileBytes(FilePath(L"mode"), mode + "\n")) return false;
    // The endpoint writes the applied mode to the state file, so this waits for that echo.
    return testing_support::WaitUntil(
        [&] { return Trimmed(testing_support::ReadFileBytes(FilePath(L"state"))) == mode; }, timeoutMs);
}

std::string ClientTag() { return "process-" + std::to_string(::GetCurrentProcessId()); }

// Widens each byte; the name and the tag are ASCII.
std::wstring ClientHeader() {
    const std::string line = std::string(kClientName) + ": " + ClientTag();
    return std::wstring(line.begin(), line.end());
}

void CRequestLog::Mark() {
    // The offset is reset so the whole file is scanned. m_seq takes the highest seq recorded, and
    // the new offset falls after the last complete line.
    m_offset = 0;
    size_t end = 0;
    for (const std::string& line : LinesFrom(0, &end)) {
        RecordedRequest request;
        if (Parse(line, &request) && request.seq > m_seq) m_seq = request.seq;
    }
    m_offset = end;
}

std::vector<RecordedRequest> CRequestLog::Since() const {
    std::vector<RecordedRequest> requests;
    size_t end = 0;
    for (const std::string& line : LinesFrom(m_offset, &end)) {
        RecordedRequest request;
        // Skips lines that do not parse and requests whose seq is not above the mark's.
        if (!Parse(line, &request) || request.seq <= m_seq) continue;
        if (!m_clientTag.empty()) {
            const std::string* client = request.Header(kClientName);
            if (!client || *client != m_clientTag) continue;
        }
        requests.push_back(std::move(request));
    }
    return requests;
}

bool CRequestLog::WaitFor(size_t count, DWORD timeoutMs) const {
    // Each poll rereads the file through Since.
    return testing_support::WaitUntil([&] { return Since().size() >= count; }, timeoutMs);
}

}  // namespace endpoint_test
