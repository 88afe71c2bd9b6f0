// The HTTP test endpoint (tools/endpoint/endpoint.py) as a test program sees
// it: the harness runs it on the host with its files in C:\vorud-endpoint,
// where a test reads the port and the recorded requests and switches the
// mode.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace endpoint_test {

// One request as the endpoint recorded it. The text fields hold the bytes
// received (the record keeps them as latin-1 characters).
struct RecordedRequest {
    long long seq = 0;
    std::string mode;  // the mode the request was handled in
    std::string method;
    std::string path;
    std::string query;  // as received, not decoded
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first header of that name (compared without case); null when
    // there is none.
    const std::string* Header(const std::string& name) const;
};

// The endpoint's port, 0 when none runs.
int Port();

// http://localhost:PORT followed by the path (and query).
std::wstring Url(const std::wstring& path);

// Switches the mode ("normal", "down", "hang", "500", "garbage", "huge",
// "reset", "trickle") and waits until the endpoint has applied it.
bool SetMode(const std::string& mode, DWORD timeoutMs = 10000);

// Other programs may use the endpoint at the same time. A test whose
// requests carry this header line (AddHeaderW), with this process's tag,
// tells its own requests from theirs.
std::string ClientTag();
std::wstring ClientHeader();

// The requests recorded after a mark: the mark is the last request recorded
// when the log was made or Mark was called. With a client tag, only the
// requests whose ClientHeader() carries that tag.
class CRequestLog {
public:
    explicit CRequestLog(const std::string& clientTag = std::string()) : m_clientTag(clientTag) { Mark(); }

    void Mark();
    std::vector<RecordedRequest> Since() const;
    // Waits until at least count requests came after the mark.
    bool WaitFor(size_t count, DWORD timeoutMs) const;

private:
    std::string m_clientTag;
    long long m_seq = 0;
    size_t m_offset = 0;  // where the lines after the mark start in the file
};

}  // namespace endpoint_test
