// The synchronous form post and the uninstall report over a transport that
// sends nothing: what is posted, how long it is waited for, and what each
// outcome gives.
#include <windows.h>

#include <string>

#include <gmock/gmock.h>

#include "base/handle.h"
#include "base/string_cipher.h"
#include "base/text_convert.h"
#include "report/fake_transport.h"
#include "report/http_module.h"
#include "report/post_form_sync.h"
#include "report/statistic.h"
#include "report/uninstall_report.h"
#include "report_hosts.h"

using report_test::FakeFactory;
using report_test::FakeTask;
using ::testing::ElementsAre;
using ::testing::Pair;

namespace {

class PostFormSyncTest : public ::testing::Test {
protected:
    // The fake factory lives in the fixture, so TearDown must clear it from the module before the
    // factory is destroyed.
    void SetUp() override { CHttpModule::Instance()->UseFactoryForTesting(&m_factory); }
    void TearDown() override { CHttpModule::Instance()->UseFactoryForTesting(nullptr); }

    bool Post(DWORD timeoutMs, HANDLE abortEvent = nullptr) {
        // The sentinel shows whether the call wrote a response; only a completed post may replace
        // it.
        m_response = "untouched";
        return PostFormSync(L"http://localhost:1/p", L"data", L"a+b/c=", &m_response, timeoutMs, abortEvent);
    }

    FakeFactory m_factory;
    std::string m_response;
};

TEST_F(PostFormSyncTest, ACompletedAnswerIsTheResponse) {
    // The answer arrives inside Start, so the post completes without waiting for the timeout.
    m_factory.onStart = [](FakeTask& task) { task.Fire(HttpTaskCompleted, "the answer"); };
    EXPECT_TRUE(Post(1000));
    EXPECT_EQ("the answer", m_response);
    FakeTask* task = m_factory.Last();
    EXPECT_EQ(HttpVerbPost, task->verb);
    EXPECT_EQ(L"http://localhost:1/p", task->url);
    EXPECT_THAT(task->fields, ElementsAre(Pair(L"data", L"a+b/c=")));
    // The transport is told, in this order, to turn off ungzip and then gzip.
    EXPECT_THAT(task->options, ElementsAre(Pair("ungzip", 0), Pair("gzip", 0)));
    EXPECT_EQ(1, task->releases) << "the task goes with the call";
}

// For each failure the result is false and the response stays untouched. Where a task was made, it
// is released exactly once and its callback cleared.
TEST_F(PostFormSyncTest, EveryOtherOutcomeIsFalse) {
    struct Case {
        const char* name;
        DWORD timeoutMs;
        std::function<void(FakeTask&)> onStart;
        int32_t startResult;
        bool createTasks;
        bool abort;
    } cases[] = {
        {"failed", 1000, [](FakeTask& t) { t.Fire(HttpTaskFailed, "error page"); }, 1, true, false},
        {"only intermediate events", 50, [](FakeTask& t) { t.Fire(HttpTaskReceiving); }, 1, true, false},
        {"not started", 1000, nullptr, 0, true, false},
        {"no task", 1000, nullptr, 1, false, false},
        {"aborted", 5000, nullptr, 1, true, true},
    };
    for (const Case& c : cases) {
        m_factory.onStart = c.onStart;
        m_factory.startResult = c.startResult;
        m_factory.createTasks = c.createTasks;
        // The event is manual-reset and starts signalled only in the "aborted" case, so that wait
        // ends at once despite its 5000 ms limit.
        CHandle abortEvent(::CreateEventW(nullptr, TRUE, c.abort, nullptr));
        EXPECT_FALSE(Post(c.timeoutMs, abortEvent.Get())) << c.name;
        EXPECT_EQ("untouched", m_response) << c.name;
        if (FakeTask* task = c.createTasks ? m_factory.Last() : nullptr) {
            EXPECT_EQ(nullptr, task->callback) << c.name << ": a late event reaches no adapter";
            EXPECT_EQ(1, task->releases) << c.name;
        }
        // Clearing the tasks makes Last() in the next case return that case's own task.
        m_factory.tasks.clear();
    }
}

TEST_F(PostFormSyncTest, ATimeOutOfZeroSendsNothing) {
    // A zero timeout ends the call before any task is created.
    EXPECT_FALSE(Post(0));
    EXPECT_TRUE(m_factory.tasks.empty());
}

TEST_F(PostFormSyncTest, WithoutATransportNothingIsSent) {
    CHttpModule::Instance()->UseFactoryForTesting(nullptr);
    EXPECT_FALSE(Post(1000));
}

// ---- the uninstall report ----------------------------------------------------

std::wstring MachineMid2() {
    wchar_t mid2[261] = {};
    CStatistic::Instance()->GetMid2(mid2, 261);
    return mid2;
}

// Encodes text the way the report code is expected to: UTF-8, Blowfish ECB with
// kUninstallReportKey, then Base64.
std::string Encipher(const std::wstring& text) {
    const std::string bytes = WideToMultiByte(text, CP_UTF8);
    std::string base64;
    BlowfishEcbEncryptBase64(bytes.data(), bytes.size(), kUninstallReportKey, &base64);
    return base64;
}

class UninstallReportTest : public PostFormSyncTest {};

TEST_F(UninstallReportTest, TheReportIsTheEnciphered7MemberObject) {
    // The request fails, but the posted field can still be read back from the task.
    m_factory.onStart = [](FakeTask& task) { task.Fire(HttpTaskFailed); };
    ReportUninstallInfo(L"set", L"tiko-pid", L"1.2.3.4");
    FakeTask* task = m_factory.Last();
    ASSERT_NE(nullptr, task);
    EXPECT_EQ(HttpVerbPost, task->verb);
    EXPECT_EQ(std::wstring(L"http://") + VORUD_REPORT_HOST + L"/pc/rudare/dogsun", task->url);
    ASSERT_EQ(1u, task->fields.size());
    EXPECT_EQ(L"data", task->fields[0].first);
    std::string text;
    ASSERT_TRUE(Base64BlowfishEcbDecrypt(WideToMultiByte(task->fields[0].second, CP_UTF8), kUninstallReportKey, &text));
    // The decrypted text is cut at its first NUL, dropping any zero fill after the JSON.
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    wchar_t mid[261] = {};
    CStatistic::Instance()->GetMid(mid, 261);
    EXPECT_EQ("{\"type\":\"set\",\"pid\":\"tiko-pid\",\"mid\":\"" + WideToMultiByte(mid, CP_UTF8) + "\",\"mid2\":\"" +
                  WideToMultiByte(MachineMid2(), CP_UTF8) + "\",\"appver\":\"1.2.3.4\",\"modver\":\"\",\"appname\":\"tiko\"}",
              text);
    // The uninstall report waits 30000 ms for its post.
    EXPECT_EQ(kUninstallReportWaitMs, LastPostFormWaitForTesting());
    EXPECT_EQ(30000u, LastPostFormWaitForTesting());
}

// An answer that decrypts and contains mid2 after its first character counts; mid2 at position 0,
// or no mid2, does not. An answer that is not Base64, or a failed request, falls back to the pid:
// "viruda", "VIRUDA" and "SoftMgr" give true, "virudax" gives false.
TEST_F(UninstallReportTest, TheAnswerCountsWhenItHoldsMid2PastItsStart) {
    const std::wstring mid2 = MachineMid2();
    ASSERT_FALSE(mid2.empty());
    struct Case {
        const char* name;
        std::string answer;  // empty: the request fails
        const wchar_t* pid;
        bool result;
    } cases[] = {
        {"mid2 inside", Encipher(L"ok:" + mid2), L"other", true},
        {"mid2 at the start", Encipher(mid2 + L":ok"), L"other", false},
        {"no mid2", Encipher(L"{\"ret\":0}"), L"viruda", false},
        {"not Base64", "%%%", L"viruda", true},
        {"failed, a known pid", "", L"VIRUDA", true},
        {"failed, another known pid", "", L"SoftMgr", true},
        {"failed, an unknown pid", "", L"virudax", false},
    };
    for (const Case& c : cases) {
        const std::string answer = c.answer;
        m_factory.onStart = [answer](FakeTask& task) {
            if (answer.empty())
                task.Fire(HttpTaskFailed);
            else
                task.Fire(HttpTaskCompleted, answer.c_str());
        };
        EXPECT_EQ(c.result, ReportUninstallInfo(L"set", c.pid, L"1.0")) << c.name;
    }
}

// Without a factory nothing is posted, so the result depends on the pid alone: "Home" and "tt"
// give true, "abc" gives false.
TEST_F(UninstallReportTest, WithoutATransportTheDefaultHolds) {
    CHttpModule::Instance()->UseFactoryForTesting(nullptr);
    EXPECT_TRUE(ReportUninstallInfo(L"set", L"Home", L"1.0"));
    EXPECT_TRUE(ReportUninstallInfo(L"set", L"tt", L"1.0"));
    EXPECT_FALSE(ReportUninstallInfo(L"set", L"abc", L"1.0"));
}

}  // namespace
