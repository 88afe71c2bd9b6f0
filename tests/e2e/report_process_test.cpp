// The real Uninstall.exe and its transport library against the test
// endpoint: the events and the report a whole run sends, and runs with the
// endpoint down or hanging, without the library and with one of another
// signer.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "base/string_cipher.h"
#include "e2e/installed_product.h"
#include "engine/cleanup/cleanup_test_support.h"
#include "report/test_endpoint.h"
#include "report/uninstall_report.h"
#include "test_support.h"

using namespace e2e;
using endpoint_test::CRequestLog;
using endpoint_test::RecordedRequest;
using testing_support::ExeDir;
using testing_support::Narrow;
using testing_support::WaitUntil;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

namespace {


// The value of a query's or a form's parameter, percent-decoded.
std::string Parameter(const std::string& text, const std::string& name) {
    // Walks the '&'-separated pairs and decodes the first one that starts with name followed by
    // '='. Testing for the "name=" prefix keeps "actions=x" from matching "action". For
    // "a=1&action=uninstall%5F1" and "action", the first pair fails, at moves past the '&', and
    // the second pair gives "uninstall_1". A '+' becomes a space, and a '%' without two characters
    // after it is kept as it is. When the last pair ends at the text's end, at passes the size and
    // the loop stops. A missing name and an empty value both give an empty string.
    size_t at = 0;
    while (at <= text.size()) {
        const size_t end = std::min(text.find('&', at), text.size());
        const std::string pair = text.substr(at, end - at);
        if (pair.compare(0, name.size() + 1, name + "=") == 0) {
            std::string value;
            for (size_t i = name.size() + 1; i < pair.size(); ++i) {
                if (pair[i] == '%' && i + 2 < pair.size()) {
                    value += static_cast<char>(std::stoi(pair.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                } else {
                    value += pair[i] == '+' ? ' ' : pair[i];
                }
            }
            return value;
        }
        at = end + 1;
    }
    return std::string();
}

// What one test's requests amount to, sorted by endpoint path in Read.
struct Traffic {
    std::vector<std::string> events;  // the actions, in the order received
    std::vector<std::string> reports;  // the deciphered report texts
    // Requests to the uninstall options path, of any method.
    int optionRequests = 0;
    // Requests to the GetConfig path, which the questionnaire test expects once and the others
    // never.
    int questionnaireRequests = 0;
};

// Requests to other paths are ignored. Events come from "/dot" whatever the method, but reports
// come only from POSTs.
Traffic Read(const std::vector<RecordedRequest>& requests) {
    Traffic traffic;
    for (const RecordedRequest& request : requests) {
        if (request.path == "/dot") traffic.events.push_back(Parameter(request.query, "action"));
        if (request.path == "/live/intf/getUninstallOptions") ++traffic.optionRequests;
        if (request.path == "/live/intf/GetConfig") ++traffic.questionnaireRequests;
        if (request.method == "POST" && request.path == "/pc/rudare/dogsun") {
            std::string text;
            // The report arrives as the form field "data", ciphered with kUninstallReportKey. It
            // is cut at the first NUL, or kept whole when it has none.
            Base64BlowfishEcbDecrypt(Parameter(request.body, "data"), kUninstallReportKey, &text);
            traffic.reports.push_back(text.substr(0, text.find('\0')));
        }
    }
    return traffic;
}

class ReportProcessTest : public ::testing::Test {
protected:
    // The endpoint must be up before its mode is reset. The old program log is deleted so LogHas
    // sees only this run. Mark comes last, so Since returns only requests made after the install.
    void SetUp() override {
        ASSERT_NE(0, endpoint_test::Port()) << "the harness runs the test endpoint";
        ASSERT_TRUE(endpoint_test::SetMode("normal"));
        ASSERT_TRUE(InstallProduct(&product));
        ::DeleteFileW(ProgramLogPath().c_str());
        log.Mark();
    }
    // Restores normal mode so a down or hanging endpoint never outlives its test, and removes the
    // GetConfig answer that the questionnaire test writes.
    void TearDown() override {
        endpoint_test::SetMode("normal");
        ::DeleteFileW(L"C:\\vorud-endpoint\\answers\\GetConfig.json");
        RemoveProduct(product);
        for (const std::wstring& folder : relocated) testing_support::DeleteTree(folder);
    }

    // The transport argument goes to MakeRelocationFolder as given: empty, "-" or the path of a
    // library variant. Each folder is remembered for TearDown, and the path of the program inside
    // it is returned.
    std::wstring Relocate(const std::wstring& transport = std::wstring()) {
        relocated.push_back(MakeRelocationFolder(std::wstring(), transport));
        return relocated.back() + L"\\Uninstall.exe";
    }

    // A silent run to its end.
    void RunSilently(const std::wstring& program) {
        // An ASSERT here leaves only this helper, not the test. The run must exit with 0 within
        // two minutes and the product must leave nothing behind.
        StartedProgram run(program, L"/READYUNINSTALL " + SilentSwitches());
        ASSERT_TRUE(run.Started());
        EXPECT_EQ(0u, run.Wait(120000));
        EXPECT_TRUE(ProductLeftovers(product).empty());
    }

    InstalledProduct product;
    std::vector<std::wstring> relocated;
    // The test endpoint's request log. Mark sets the point from which Since reads.
    CRequestLog log;
};

TEST_F(ReportProcessTest, AWholeSilentRunSendsItsEventsInOrderAndOneReport) {
    RunSilently(Relocate());
    // Four requests: the two events, one options request and one report.
    ASSERT_TRUE(log.WaitFor(4, 10000));
    const Traffic traffic = Read(log.Since());
    EXPECT_THAT(traffic.events, ElementsAre("uninstall_1", "uninstall_2"));
    EXPECT_EQ(1, traffic.optionRequests);
    EXPECT_EQ(0, traffic.questionnaireRequests) << "this channel has no questionnaire";
    ASSERT_EQ(1u, traffic.reports.size());
    EXPECT_THAT(traffic.reports[0], HasSubstr("{\"type\":\"set\",\"pid\":\"vevavare\",\"mid\":\""));
    EXPECT_THAT(traffic.reports[0], HasSubstr("\"appname\":\"tiko\"}"));
    EXPECT_TRUE(LogHas(L"re unistinfo ret=1")) << "the endpoint's answer holds the machine's mid2";
}

TEST_F(ReportProcessTest, WithTheEndpointDownTheRunEndsAsWithoutANetwork) {
    // Set before the run, so the run meets the endpoint down from its first request.
    ASSERT_TRUE(endpoint_test::SetMode("down"));
    RunSilently(Relocate());
    EXPECT_TRUE(LogHas(L"re unistinfo ret=0")) << "the default for this pid";
    EXPECT_TRUE(LogHas(L"UninstallFeedbackConfig::GetFeedback"));
}

TEST_F(ReportProcessTest, WithoutTheLibraryEventsAreStillSentAndNothingElse) {
    // "-" asks for a folder without the transport library, so only the two events are left to wait
    // for.
    RunSilently(Relocate(L"-"));
    ASSERT_TRUE(log.WaitFor(2, 10000));
    const Traffic traffic = Read(log.Since());
    EXPECT_THAT(traffic.events, ElementsAre("uninstall_1", "uninstall_2"));
    EXPECT_EQ(0, traffic.optionRequests);
    EXPECT_TRUE(traffic.reports.empty());
    EXPECT_TRUE(LogHas(L"re unistinfo ret=0"));
}

TEST_F(ReportProcessTest, ALibraryOfAnotherSignerIsNeverLoaded) {
    // Each pass installs the product again, since the previous pass's run removed it. It then
    // marks the log so its own traffic is read alone, and waits for two requests, the two events.
    for (const wchar_t* variant : {L"ZadEREd.other.dll", L"ZadEREd.unsigned.dll", L"ZadEREd.tampered.dll"}) {
        SCOPED_TRACE(Narrow(variant));
        ASSERT_TRUE(InstallProduct(&product));
        log.Mark();
        RunSilently(Relocate(ExeDir() + L"\\transport_variants\\" + variant));
        ASSERT_TRUE(log.WaitFor(2, 10000));
        const Traffic traffic = Read(log.Since());
        EXPECT_EQ(0, traffic.optionRequests);
        EXPECT_TRUE(traffic.reports.empty());
    }
}

TEST_F(ReportProcessTest, WithTheEndpointHangingTheWindowStillReachesItsCompletionPage) {
    ASSERT_TRUE(endpoint_test::SetMode("hang"));
    // Without the silent switches the window shows, and the run is driven by posted messages.
    StartedProgram run(Relocate(), L"/READYUNINSTALL");
    HWND window = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (window = WindowOf(run.Id(), kMainWindowClass)) != nullptr; }, 30000));
    ::PostMessageW(window, WM_COMMAND, kCmdUninstallNow, 0);
    // Gives the engine up to a minute to reach its end, printing the program log on failure.
    EXPECT_TRUE(WaitUntil([] { return LogHas(L"uninstall end callback"); }, 60000)) << Narrow(ProgramLog());
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    // Closing waits for the engine's very end, the report's bounded wait
    // included.
    EXPECT_EQ(0u, run.Wait(90000));
    EXPECT_TRUE(LogHas(L"re unistinfo ret=0"));
    EXPECT_TRUE(ProductLeftovers(product).empty());
}

TEST_F(ReportProcessTest, AQuestionnaireChannelAsksAndReportsItAtTheEnd) {
    // The answer file makes GetConfig turn the questionnaire on with a form address. The pid value
    // on the next line selects the channel that asks for it.
    ASSERT_TRUE(testing_support::WriteFileBytes(
        L"C:\\vorud-endpoint\\answers\\GetConfig.json",
        R"({"errno":0,"data":{"uninstall_questionnaire":{"status":"1","url":"http://q.example/form"}}})"));
    ASSERT_TRUE(cleanup_test::WriteValue(HKEY_CURRENT_USER, L"Software\\VelaWallPaper", L"pid", L"Channel_RezArar_7", 0));
    StartedProgram run(Relocate(), L"/READYUNINSTALL");
    HWND window = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (window = WindowOf(run.Id(), kMainWindowClass)) != nullptr; }, 30000));
    ::PostMessageW(window, WM_COMMAND, kCmdUninstallNow, 0);
    ASSERT_TRUE(WaitUntil([] { return LogHas(L"uninstall end callback"); }, 60000));
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(0u, run.Wait(60000));
    // Waits for five requests; only the three events and the single GetConfig request are checked.
    ASSERT_TRUE(log.WaitFor(5, 10000));
    const Traffic traffic = Read(log.Since());
    EXPECT_EQ(1, traffic.questionnaireRequests);
    // The last two leave together, each on its own thread.
    EXPECT_THAT(traffic.events, UnorderedElementsAre("uninstall_1", "uninstall_2", "question_show"));
    // Guards front(), which is undefined on an empty vector.
    ASSERT_FALSE(traffic.events.empty());
    EXPECT_EQ("uninstall_1", traffic.events.front());
}

}  // namespace
