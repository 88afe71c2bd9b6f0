// The remote uninstall configuration over a transport that sends nothing:
// the answers' formats, the requests' URLs and switches, and what each
// consumer does with the events of its own and of older tasks.
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "report/fake_transport.h"
#include "report/http_module.h"
#include "report/uninstall_config.h"
#include "report_hosts.h"

using report_test::FakeFactory;
using report_test::FakeTask;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::StartsWith;

namespace {

// One row of the options table. `body` may be null, `parsed` is what ParseOptions must return, and
// `options` holds the values expected only when the answer is accepted.
struct OptionsCase {
    const char* name;
    const char* body;
    bool parsed;
    std::vector<int> options;
};

// The data member is comma-separated text. Each piece counts by its leading digits, and an empty
// or non-digit piece gives 0, so "7x,y,12 " yields 7, 0, 12. A sign and leading zeros are allowed.
// The errno member must be present and equal to 0. Any data that is not non-empty text refuses the
// answer.
const OptionsCase kOptionsCases[] = {
    {"two options", R"({"errno":0,"data":"2,3"})", true, {2, 3}},
    {"an empty piece is 0", R"({"errno":0,"data":"1,,4"})", true, {1, 0, 4}},
    {"leading digits count", R"({"errno":0,"data":"7x,y,12 "})", true, {7, 0, 12}},
    {"member names in any case", R"({"ERRNO":0,"Data":"5"})", true, {5}},
    // A number an int cannot hold is no option: the answer is refused.
    {"twenty digits that fit", R"({"errno":0,"data":"00000000000000000003,-4"})", true, {3, -4}},
    {"a twenty-digit option refuses the answer", R"({"errno":0,"data":"2,99999999999999999999"})", false, {}},
    {"one past the int range refuses it", R"({"errno":0,"data":"2147483648,1"})", false, {}},
    {"a twenty-digit errno is not 0", R"({"errno":18446744073709551616,"data":"2,3"})", false, {}},
    {"errno not 0", R"({"errno":3,"data":"2,3"})", false, {}},
    {"no errno counts as failure", R"({"data":"2,3"})", false, {}},
    {"empty data", R"({"errno":0,"data":""})", false, {}},
    {"data not text", R"({"errno":0,"data":[1,2]})", false, {}},
    {"not JSON", "\xff\xfe garbage", false, {}},
    {"no body", nullptr, false, {}},
};

// The vector is seeded with 9 so that a refused answer can be seen to leave it untouched. An
// accepted answer must replace it whole rather than add to it, because the expected list never
// contains the 9.
TEST(FeedbackOptionsTest, AnswersParseAsTheirTableSays) {
    for (const OptionsCase& c : kOptionsCases) {
        std::vector<int> options = {9};
        EXPECT_EQ(c.parsed, UninstallFeedbackConfig::ParseOptions(c.body, &options)) << c.name;
        if (c.parsed)
            EXPECT_THAT(options, ElementsAreArray(c.options)) << c.name;
        else
            EXPECT_THAT(options, ElementsAre(9)) << c.name << ": nothing changes";
    }
}

// One row of the questionnaire table. `url` is compared only when `parsed` is true.
struct QuestionnaireCase {
    const char* name;
    const char* body;
    bool parsed;
    const wchar_t* url;
};

const QuestionnaireCase kQuestionnaireCases[] = {
    {"enabled", R"({"errno":0,"data":{"uninstall_questionnaire":{"status":"1","url":"http://q.example/a?b=1"}}})",
     true, L"http://q.example/a?b=1"},
    {"UTF-8 address", R"({"errno":0,"data":{"uninstall_questionnaire":{"status":"2","url":"http://q.example/\u95ee"}}})",
     true, L"http://q.example/\u95ee"},
    {"enabled without an address", R"({"errno":0,"data":{"uninstall_questionnaire":{"status":"1"}}})", true, L""},
    {"status 0 keeps the address", R"({"errno":0,"data":{"uninstall_questionnaire":{"status":"0","url":"http://x"}}})",
     false, L""},
    {"no status counts as 0", R"({"errno":0,"data":{"uninstall_questionnaire":{"url":"http://x"}}})", false, L""},
    // A status an int cannot hold enables nothing.
    {"twenty digits that fit",
     R"({"errno":0,"data":{"uninstall_questionnaire":{"status":"00000000000000000001","url":"http://x"}}})", true,
     L"http://x"},
    {"a twenty-digit status",
     R"({"errno":0,"data":{"uninstall_questionnaire":{"status":"99999999999999999999","url":"http://x"}}})", false,
     L""},
    {"a status of 2^64",
     R"({"errno":0,"data":{"uninstall_questionnaire":{"status":"18446744073709551616","url":"http://x"}}})", false,
     L""},
    {"no questionnaire", R"({"errno":0,"data":{}})", false, L""},
    {"no errno", R"({"data":{"uninstall_questionnaire":{"status":"1","url":"http://x"}}})", false, L""},
    {"garbage", "\x01\x02", false, L""},
};

// Seeding the address with "unchanged" shows that a refused answer writes nothing to it.
TEST(QuestionnaireAnswerTest, AnswersParseAsTheirTableSays) {
    for (const QuestionnaireCase& c : kQuestionnaireCases) {
        std::wstring url = L"unchanged";
        EXPECT_EQ(c.parsed, CUninstallConfig::ParseQuestionnaireUrl(c.body, &url)) << c.name;
        EXPECT_EQ(c.parsed ? std::wstring(c.url) : std::wstring(L"unchanged"), url) << c.name;
    }
}

// The shown cases accept "rezarar" in any case, both alone and inside a longer channel name.
// "Reza" alone and an empty name are refused.
TEST(QuestionnaireChannelTest, OnlyChannelsWithTheWordAsk) {
    EXPECT_TRUE(ChannelHasQuestionnaire(L"Channel_RezArar_7"));
    EXPECT_TRUE(ChannelHasQuestionnaire(L"rezarar"));
    EXPECT_FALSE(ChannelHasQuestionnaire(L"Channel_Reza_7"));
    EXPECT_FALSE(ChannelHasQuestionnaire(L""));
}

// Fresh consumers for each test (the program's are singletons).
struct TestFeedback : UninstallFeedbackConfig {};
struct TestQuestionnaire : CUninstallConfig {};

// SetUp points the HttpModule singleton at m_factory, so each request creates a FakeTask whose
// events the test fires by hand. TearDown sets it back to null so that the singleton keeps no
// pointer into a finished fixture.
class ConfigRequestTest : public ::testing::Test {
protected:
    void SetUp() override { CHttpModule::Instance()->UseFactoryForTesting(&m_factory); }
    void TearDown() override { CHttpModule::Instance()->UseFactoryForTesting(nullptr); }

    // Last() gives the task created most recently. Setting createTasks to false makes task
    // creation fail.
    FakeFactory m_factory;
};

// For a product folder that does not exist, appver and modver come out empty. Both compression
// switches are off, in the order ungzip then gzip. The consumer itself is registered as the
// callback. ReleaseRequest runs before the consumer is destroyed.
TEST_F(ConfigRequestTest, OptionsRequestIsAGetWithBothSwitchesOff) {
    TestFeedback feedback;
    feedback.RequestOptions(L"C:\\no-such-product");
    FakeTask* task = m_factory.Last();
    ASSERT_NE(nullptr, task);
    EXPECT_THAT(task->options, ElementsAre(std::make_pair(std::string("ungzip"), 0),
                                           std::make_pair(std::string("gzip"), 0)));
    EXPECT_EQ(&feedback, task->callback);
    EXPECT_EQ(HttpVerbGet, task->verb);
    EXPECT_THAT(task->url, StartsWith(std::wstring(L"http://") + VORUD_CONFIG_HOST +
                                      L"/live/intf/getUninstallOptions?appver=&modver="));
    EXPECT_TRUE(task->fields.empty());
    feedback.ReleaseRequest();
}

// Only the completed event acts: it releases the task exactly once. GetFeedback then returns 1
// together with the answered options.
TEST_F(ConfigRequestTest, OptionsAnswerReplacesTheDefaults) {
    TestFeedback feedback;
    feedback.RequestOptions(L"");
    FakeTask* task = m_factory.Last();
    task->Fire(HttpTaskStarted);
    task->Fire(HttpTaskReceiving);
    EXPECT_EQ(0, task->releases) << "intermediate events change nothing";
    task->Fire(HttpTaskCompleted, R"({"errno":0,"data":"2,3"})");
    EXPECT_EQ(1, task->releases);
    std::vector<int> options;
    EXPECT_EQ(1, feedback.GetFeedback(&options));
    EXPECT_THAT(options, ElementsAre(2, 3));
    feedback.ReleaseRequest();
}

// The unary + turns each captureless lambda into a plain function pointer, so the braced list has
// one element type. A failure, a non-JSON body and a null body all end with a single release, an
// immediate 0 and the defaults 1, 2, 3, 4.
TEST_F(ConfigRequestTest, FailedOrUnreadableAnswersKeepTheDefaults) {
    for (auto fire : {+[](FakeTask* t) { t->Fire(HttpTaskFailed); },
                      +[](FakeTask* t) { t->Fire(HttpTaskCompleted, "<html>"); },
                      +[](FakeTask* t) { t->Fire(HttpTaskCompleted, nullptr); }}) {
        TestFeedback feedback;
        feedback.RequestOptions(L"");
        FakeTask* task = m_factory.Last();
        fire(task);
        EXPECT_EQ(1, task->releases) << "the final event releases the task";
        std::vector<int> options;
        EXPECT_EQ(0, feedback.GetFeedback(&options)) << "answered at once: the event is set";
        EXPECT_THAT(options, ElementsAre(1, 2, 3, 4));
        feedback.ReleaseRequest();
    }
}

// Both having no factory at all and having a factory that creates no task leave nothing to wait
// on, so GetFeedback returns 0 at once.
TEST_F(ConfigRequestTest, WithoutATransportTheDefaultsComeAtOnce) {
    CHttpModule::Instance()->UseFactoryForTesting(nullptr);
    TestFeedback feedback;
    feedback.RequestOptions(L"");
    std::vector<int> options;
    EXPECT_EQ(0, feedback.GetFeedback(&options));
    EXPECT_THAT(options, ElementsAre(1, 2, 3, 4));
    m_factory.createTasks = false;
    CHttpModule::Instance()->UseFactoryForTesting(&m_factory);
    feedback.RequestOptions(L"");
    EXPECT_EQ(0, feedback.GetFeedback(&options)) << "no task: nothing to wait for";
}

// A second RequestOptions releases the first task before starting the next one. The consumer must
// compare the event's task with its current task, so that the stale "8" answer neither releases
// the second task nor sets the options.
TEST_F(ConfigRequestTest, ASecondRequestReleasesTheFirstAndItsLateEventIsIgnored) {
    TestFeedback feedback;
    feedback.RequestOptions(L"");
    FakeTask* first = m_factory.Last();
    feedback.RequestOptions(L"");
    FakeTask* second = m_factory.Last();
    EXPECT_EQ(1, first->releases);
    EXPECT_EQ(0, second->releases);

    // The transport would not deliver it any more; a consumer that got it
    // anyway must not take it for its own.
    HttpTaskEvent late = {};
    late.state = HttpTaskCompleted;
    late.body = R"({"errno":0,"data":"8"})";
    feedback.OnHttpTaskEvent(first, &late);
    EXPECT_EQ(0, second->releases);
    second->Fire(HttpTaskCompleted, R"({"errno":0,"data":"5,6"})");
    std::vector<int> options;
    EXPECT_EQ(1, feedback.GetFeedback(&options));
    EXPECT_THAT(options, ElementsAre(5, 6));
    feedback.ReleaseRequest();
}

// After the wait gives the defaults, the late completed event and ReleaseRequest together release
// the task only once. The task's callback ends cleared.
TEST_F(ConfigRequestTest, NoAnswerInTimeGivesTheDefaultsAndALateOneHurtsNothing) {
    TestFeedback feedback;
    feedback.RequestOptions(L"");
    FakeTask* task = m_factory.Last();
    std::vector<int> options;
    EXPECT_EQ(0, feedback.GetFeedback(&options));  // waits its 2000 ms
    EXPECT_THAT(options, ElementsAre(1, 2, 3, 4));
    task->Fire(HttpTaskCompleted, R"({"errno":0,"data":"3"})");
    feedback.ReleaseRequest();
    EXPECT_EQ(1, task->releases);
    EXPECT_EQ(nullptr, task->callback);
}

// After ReleaseRequest, a completed event no longer changes what GetFeedback returns.
TEST_F(ConfigRequestTest, ReleasingTheRequestReleasesItsTask) {
    TestFeedback feedback;
    feedback.RequestOptions(L"");
    FakeTask* task = m_factory.Last();
    feedback.ReleaseRequest();
    EXPECT_EQ(1, task->releases);
    task->Fire(HttpTaskCompleted, R"({"errno":0,"data":"3"})");  // reaches nobody
    std::vector<int> options;
    EXPECT_EQ(0, feedback.GetFeedback(&options));
}

// Receiving leaves the address empty. Completing with status 1 sets the address and releases the
// task once.
TEST_F(ConfigRequestTest, QuestionnaireRequestAndItsAnswer) {
    TestQuestionnaire config;
    config.RequestConfig(L"");
    FakeTask* task = m_factory.Last();
    ASSERT_NE(nullptr, task);
    EXPECT_EQ(HttpVerbGet, task->verb);
    EXPECT_THAT(task->url, StartsWith(std::wstring(L"http://") + VORUD_CONFIG_HOST + L"/live/intf/GetConfig?appver="));
    task->Fire(HttpTaskReceiving);
    EXPECT_EQ(L"", config.GetQuestionnaireUrl());
    task->Fire(HttpTaskCompleted,
               R"({"errno":0,"data":{"uninstall_questionnaire":{"status":"1","url":"http://q.example/x"}}})");
    EXPECT_EQ(L"http://q.example/x", config.GetQuestionnaireUrl());
    EXPECT_EQ(1, task->releases);
}

// CancelRequest releases the task, and an answer fired afterwards leaves the address empty.
TEST_F(ConfigRequestTest, CancellingTheQuestionnaireReleasesItsTask) {
    TestQuestionnaire config;
    config.RequestConfig(L"");
    FakeTask* task = m_factory.Last();
    config.CancelRequest();
    EXPECT_EQ(1, task->releases);
    task->Fire(HttpTaskCompleted,
               R"({"errno":0,"data":{"uninstall_questionnaire":{"status":"1","url":"http://q.example/x"}}})");
    EXPECT_EQ(L"", config.GetQuestionnaireUrl());
}

}  // namespace
