// What a task puts on the wire, as the endpoint recorded it: the method, the
// path, the query as the caller wrote it, and for a POST the fields as an
// application/x-www-form-urlencoded body, percent-encoded from UTF-8, that
// decodes back to exactly what was added. The report field carries Base64
// text: an unescaped "+" would reach the server as a blank.
#include <windows.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "test_endpoint.h"
#include "test_support.h"
#include "transport_test_support.h"

using namespace transport_test;

namespace {

// A field as the caller adds it: UTF-8 text through AddFieldA, or the same
// text as wide text through AddFieldW.
struct Field {
    bool narrow;
    std::string name;
    std::string value;
};

struct RequestCase {
    const char* name;
    int32_t verb;
    std::wstring target;  // path and query
    std::vector<Field> fields;
    std::vector<std::wstring> headers;  // through AddHeaderW
    // As recorded:
    const char* method;
    const char* path;
    const char* query;
    const char* contentType;  // null: no Content-Type
    std::string body;
    int32_t state;  // the final event: the endpoint answers 400 to a report it cannot decipher
    int32_t statusCode;
};

std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &wide[0], length);
    wide.resize(static_cast<size_t>(length) - 1);
    return wide;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The form as a server reads it: "+" a blank, %XX a byte.
std::string FormDecode(const std::string& text) {
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            bytes += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
                   HexDigit(text[i + 2]) >= 0) {
            bytes += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

std::vector<std::pair<std::string, std::string>> FormFields(const std::string& body) {
    std::vector<std::pair<std::string, std::string>> fields;
    if (body.empty()) return fields;
    size_t start = 0;
    for (;;) {
        const size_t end = body.find('&', start);
        const std::string pair = body.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const size_t equals = pair.find('=');
        fields.emplace_back(FormDecode(pair.substr(0, equals)),
                            equals == std::string::npos ? std::string() : FormDecode(pair.substr(equals + 1)));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return fields;
}

void PrintTo(const RequestCase& c, std::ostream* out) { *out << c.name; }

class RequestTest : public TransportTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(RequestTest, RecordedAsSent) {
    const RequestCase& c = GetParam();
    endpoint_test::CRequestLog log(endpoint_test::ClientTag());
    CEventRecorder& recorder = NewRecorder();
    TaskPtr task = NewTask(&recorder);
    ASSERT_TRUE(task);
    for (const Field& field : c.fields) {
        const int32_t added = field.narrow
                                  ? task->AddFieldA(field.name.c_str(), field.value.c_str())
                                  : task->AddFieldW(Wide(field.name).c_str(), Wide(field.value).c_str());
        EXPECT_NE(0, added) << field.name;
    }
    for (const std::wstring& line : c.headers) EXPECT_NE(0, task->AddHeaderW(line.c_str()));

    ASSERT_NE(0, task->Start(c.verb, endpoint_test::Url(c.target).c_str()));
    ASSERT_TRUE(recorder.WaitForFinal(30000));
    EXPECT_EQ(c.state, recorder.Final().state);
    EXPECT_EQ(c.statusCode, task->GetStatusCode());

    const std::vector<endpoint_test::RecordedRequest> requests = log.Since();
    ASSERT_EQ(1u, requests.size());
    const endpoint_test::RecordedRequest& request = requests[0];
    EXPECT_EQ("normal", request.mode) << "another program switched the endpoint's mode";
    EXPECT_EQ(c.method, request.method);
    EXPECT_EQ(c.path, request.path);
    EXPECT_EQ(c.query, request.query);
    const std::string* contentType = request.Header("Content-Type");
    if (c.contentType) {
        ASSERT_NE(nullptr, contentType);
        EXPECT_EQ(c.contentType, *contentType);
    } else {
        EXPECT_EQ(nullptr, contentType) << *contentType;
    }
    EXPECT_EQ(nullptr, request.Header("Content-Encoding")) << "with \"gzip\" off the body goes as it is";
    EXPECT_EQ(c.body, request.body);

    // What the server reads back is what was added.
    if (c.verb == HttpVerbPost) {
        const auto decoded = FormFields(request.body);
        ASSERT_EQ(c.fields.size(), decoded.size());
        for (size_t i = 0; i < c.fields.size(); ++i) {
            EXPECT_EQ(c.fields[i].name, decoded[i].first);
            EXPECT_EQ(c.fields[i].value, decoded[i].second);
        }
    }
    for (const std::wstring& line : c.headers) {
        const std::string text = testing_support::Narrow(line);
        const size_t colon = text.find(':');
        const std::string* value = request.Header(text.substr(0, colon));
        ASSERT_NE(nullptr, value) << text;
        EXPECT_EQ(text.substr(text.find_first_not_of(' ', colon + 1)), *value);
    }
}

const char kForm[] = "application/x-www-form-urlencoded";

INSTANTIATE_TEST_SUITE_P(
    Requests, RequestTest,
    ::testing::Values(
        // A GET sends no body even when fields were added, and the query
        // goes as the caller wrote it.
        RequestCase{"get_config", HttpVerbGet, L"/live/intf/GetConfig?mid=AB%2B12%2F%3D&ver=1.2.1.8888&lang=zh-CN",
                    {{false, "data", "not sent"}}, {},
                    "GET", "/live/intf/GetConfig", "mid=AB%2B12%2F%3D&ver=1.2.1.8888&lang=zh-CN", nullptr, "",
                    HttpTaskCompleted, 200},
        RequestCase{"options", HttpVerbGet, L"/live/intf/getUninstallOptions", {}, {L"X-Vorud-Test: options 1"},
                    "GET", "/live/intf/getUninstallOptions", "", nullptr, "", HttpTaskCompleted, 200},
        // The report: Base64 text with "+", "/" and "=", and a value with a
        // blank, "&" and Chinese text.
        RequestCase{"report", HttpVerbPost, L"/pc/rudare/dogsun",
                    {{false, "data", "q+/w8Z==a b&c=\xE4\xB8\xAD\xE6\x96\x87"}}, {},
                    "POST", "/pc/rudare/dogsun", "", kForm,
                    "data=q%2B%2Fw8Z%3D%3Da%20b%26c%3D%E4%B8%AD%E6%96%87", HttpTaskFailed, 400},
        RequestCase{"fields", HttpVerbPost, L"/pc/rudare/dogsun?from=test#part",
                    {{true, "a b", "1+1=2"},
                     {false, "mid", "-_.~AZaz09"},
                     {true, "empty", ""},
                     {true, "\xE4\xB8\xAD", "\xE6\x96\x87/"}},
                    {},
                    "POST", "/pc/rudare/dogsun", "from=test", kForm,
                    "a%20b=1%2B1%3D2&mid=-_.~AZaz09&empty=&%E4%B8%AD=%E6%96%87%2F", HttpTaskFailed, 400},
        RequestCase{"empty_post", HttpVerbPost, L"/pc/rudare/dogsun", {}, {}, "POST", "/pc/rudare/dogsun", "",
                    kForm, "", HttpTaskFailed, 400},
        // HEAD has no route at the endpoint: 404, a failure.
        RequestCase{"head", HttpVerbHead, L"/dot", {}, {}, "HEAD", "/dot", "", nullptr, "", HttpTaskFailed, 404}),
    [](const ::testing::TestParamInfo<RequestCase>& info) { return std::string(info.param.name); });

// Start refuses at once what it cannot send, and then nothing is heard.
struct RefusedCase {
    const char* name;
    int32_t verb;
    const wchar_t* url;  // "{endpoint}" stands for the endpoint's address
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class RefusedStartTest : public TransportTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedStartTest, ReturnsZeroAndStaysSilent) {
    const RefusedCase& c = GetParam();
    endpoint_test::CRequestLog log(endpoint_test::ClientTag());
    CEventRecorder& recorder = NewRecorder();
    TaskPtr task = NewTask(&recorder);
    ASSERT_TRUE(task);
    std::wstring url;
    if (c.url) {
        url = c.url;
        const size_t at = url.find(L"{endpoint}");
        if (at != std::wstring::npos) url.replace(at, 10, endpoint_test::Url(L""));
    }
    EXPECT_EQ(0, task->Start(c.verb, c.url ? url.c_str() : nullptr));
    testing_support::WaitUntil([] { return false; }, 300);
    EXPECT_TRUE(recorder.Events().empty());
    EXPECT_TRUE(log.Since().empty());
}

INSTANTIATE_TEST_SUITE_P(Starts, RefusedStartTest,
                         ::testing::Values(RefusedCase{"null_url", HttpVerbGet, nullptr},
                                           RefusedCase{"empty_url", HttpVerbGet, L""},
                                           RefusedCase{"no_url", HttpVerbGet, L"not a url"},
                                           RefusedCase{"other_scheme", HttpVerbGet, L"ftp://localhost/dot"},
                                           RefusedCase{"no_host", HttpVerbGet, L"http:///dot"},
                                           RefusedCase{"unknown_verb", 3, L"{endpoint}/dot"},
                                           RefusedCase{"negative_verb", -1, L"{endpoint}/dot"}),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) {
                             return std::string(info.param.name);
                         });

// One request at a time: a second Start while the first runs is refused,
// and the task starts again once the first has ended.
TEST_F(TransportTest, StartsAgainOnlyOnceTheRequestEnded) {
    endpoint_test::CRequestLog log(endpoint_test::ClientTag());
    ASSERT_TRUE(endpoint_test::SetMode("hang"));
    CEventRecorder& first = NewRecorder();
    TaskPtr task = NewTask(&first);
    ASSERT_TRUE(task);
    ASSERT_NE(0, task->Start(HttpVerbGet, endpoint_test::Url(L"/dot").c_str()));
    ASSERT_TRUE(log.WaitFor(1, 10000));
    EXPECT_EQ(0, task->Start(HttpVerbGet, endpoint_test::Url(L"/dot").c_str()));

    // The endpoint drops the hanging connection without an answer.
    ASSERT_TRUE(endpoint_test::SetMode("normal"));
    ASSERT_TRUE(first.WaitForFinal(30000));
    EXPECT_EQ(HttpTaskFailed, first.Final().state);

    CEventRecorder& second = NewRecorder();
    task->SetCallback(&second);
    ASSERT_NE(0, task->Start(HttpVerbGet, endpoint_test::Url(L"/dot").c_str()));
    ASSERT_TRUE(second.WaitForFinal(30000));
    EXPECT_EQ(HttpTaskCompleted, second.Final().state);
    EXPECT_EQ("ok", second.Final().body);
    EXPECT_EQ(2u, log.Since().size());
}

}  // namespace
