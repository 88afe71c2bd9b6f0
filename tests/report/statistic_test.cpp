// Statistics events: the exact event URL with the machine's identity, the
// fallbacks, the OEM host override read from the registry, events that are
// not sent, fetches that count only with their whole answer, and one mid2
// for the events and the report of a process.
#include <windows.h>

#include <cwchar>
#include <sstream>
#include <string>

#include <gmock/gmock.h>

#include "base/handle.h"
#include "base/json_reader.h"
#include "base/string_cipher.h"
#include "base/text_convert.h"
#include "engine/cleanup/cleanup_test_support.h"
#include "machineid/fake_device_answers.h"
#include "machineid/mid2.h"
#include "machineid/new_mid.h"
#include "report/fake_transport.h"
#include "report/http_module.h"
#include "report/oem_url_table.h"
#include "report/statistic.h"
#include "report/test_endpoint.h"
#include "report/uninstall_report.h"
#include "test_support.h"
#include "version.h"

#define VORUD_WIDE_TEXT(text) L##text
#define VORUD_WIDE(text) VORUD_WIDE_TEXT(text)

using cleanup_test::ScopedKey;
using endpoint_test::CRequestLog;
using endpoint_test::RecordedRequest;

namespace {

const wchar_t kAppPathsKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\rudare.exe";
const wchar_t kSettingsKey[] = L"Software\\VelaWallPaper";

// A reporter whose machine identity, versions and connection are the test's.
class TestStatistic : public CStatistic {
public:
    void GetMid(wchar_t* out, int capacity) override { std::wcsncpy(out, L"m1", capacity); }
    bool GetMid2(wchar_t* out, int capacity) override {
        std::wcsncpy(out, L"m2", capacity);
        return true;
    }
    bool GetFileVersion(const wchar_t* path, wchar_t* out, int capacity) override {
        const std::wstring file = path;
        const bool product = file.size() >= 10 && file.compare(file.size() - 10, 10, L"rudare.exe") == 0;
        std::wcsncpy(out, product ? L"1.2.3.4" : L"", capacity);
        return product;
    }
    bool IsConnected() override { return connected; }

    bool connected = true;
};

std::wstring Enciphered(const wchar_t* text) { return BlowfishEcbEncryptTextW(text, L"3D5E0C7A-91B4-4F68-A2C1-6E09B7D4F853"); }

class StatisticTest : public ::testing::Test {
protected:
    ScopedKey m_settings{HKEY_CURRENT_USER, kSettingsKey, 0};
    ScopedKey m_appPaths{HKEY_LOCAL_MACHINE, kAppPathsKey, KEY_WOW64_32KEY};
};

// The URL's parameters come in a fixed order: ptype, pid, type, action, appver, mid, mid2, and
// then the extra text appended as given. The pid is read from the settings key written just above.
TEST_F(StatisticTest, TheEventUrlCarriesTheIdentityInItsOrderUnescaped) {
    ASSERT_TRUE(m_settings.Write(L"pid", L"abc"));
    TestStatistic statistic;
    statistic.SetType(L"vorud");
    statistic.SetAppVersionFromFile(L"C:\\Program Files (x86)\\VelaWallPaper\\rudare.exe");
    const std::wstring base = std::wstring(L"http://") + kStatisticsHost + L"/dot?";
    EXPECT_EQ(base + L"ptype=velawp&pid=abc&type=vorud&action=uninstall_1&appver=1.2.3.4&mid=m1&mid2=m2",
              statistic.EventUrl(L"uninstall_1", L""));
    // Neither the action nor the extra is escaped: "a b&c" goes in with its space and its
    // ampersand, and the extra must bring its own leading "&".
    EXPECT_EQ(base + L"ptype=velawp&pid=abc&type=vorud&action=a b&c&appver=1.2.3.4&mid=m1&mid2=m2&ex1=3&ex2=x y",
              statistic.EventUrl(L"a b&c", L"&ex1=3&ex2=x y"));
}

// No version is set, so appver falls back to the product executable beside the program. A pid that
// is absent from the settings key gives an empty value, not a missing parameter.
TEST_F(StatisticTest, FallbacksAreTakenOnceAndAMissingPidIsEmpty) {
    TestStatistic statistic;
    statistic.SetType(L"vorud");
    // No version set: the version of rudare.exe next to the program (this
    // reporter gives one for any rudare.exe).
    const std::wstring first = statistic.EventUrl(L"e", L"");
    EXPECT_NE(std::wstring::npos, first.find(L"&pid=&type=vorud")) << "no pid value: empty";
    EXPECT_NE(std::wstring::npos, first.find(L"&appver=1.2.3.4&")) << "rudare.exe next to the program";
    // The pid is written only after the first URL, so an unchanged second URL shows the fallbacks
    // were filled once and then kept.
    ASSERT_TRUE(m_settings.Write(L"pid", L"later"));
    EXPECT_EQ(first, statistic.EventUrl(L"e", L"")) << "the fallbacks stay as first filled";
}

// The real instance's GetFileVersion for a product file gives the build's version text. For a file
// that does not exist it gives false.
TEST(StatisticFileVersionTest, TheFixedVersionOrNothing) {
    CStatistic* statistic = CStatistic::Instance();
    // Prefilled with "x" so the first call is seen to overwrite the buffer.
    wchar_t version[64] = L"x";
    const std::wstring program = testing_support::ExeDir() + L"\\product\\Uninstall.exe";
    EXPECT_TRUE(statistic->GetFileVersion(program.c_str(), version, 64));
    EXPECT_EQ(std::wstring(VORUD_WIDE(VORUD_VERSION_TEXT)), version);
    EXPECT_FALSE(statistic->GetFileVersion((testing_support::ExeDir() + L"\\7z.dll.none").c_str(), version, 64));
    // After a failure the buffer is empty, not still holding the version from the successful call
    // above.
    EXPECT_EQ(L"", std::wstring(version));
}

// Without a type, or with an empty action, no URL is built and a synchronous SendEvent returns
// false.
TEST_F(StatisticTest, NoEventWithoutTypeOrAction) {
    TestStatistic statistic;
    EXPECT_EQ(L"", statistic.EventUrl(L"uninstall_1", L""));
    EXPECT_FALSE(statistic.SendEvent(L"uninstall_1", L"", true, DownloadCallback()));
    statistic.SetType(L"vorud");
    EXPECT_EQ(L"", statistic.EventUrl(L"", L""));
    EXPECT_FALSE(statistic.SendEvent(L"", L"", true, DownloadCallback()));
}

TEST_F(StatisticTest, OemTableReplacesOnlyTheHost) {
    struct Case {
        const char* name;
        const wchar_t* oemFlag;  // null: no value
        bool entry;
        const wchar_t* url;
        const wchar_t* expected;
    } cases[] = {
        {"on", L"1", true, L"http://stat.example:8080/dot?a=stat.example&b=1",
         L"http://oem.example:8080/dot?a=oem.example&b=1"},
        {"on, the host without a port", L"1", true, L"http://stat.example/dot?x", L"http://oem.example/dot?x"},
        {"off", L"0", true, L"http://stat.example/dot?x", L"http://stat.example/dot?x"},
        {"no flag", nullptr, true, L"http://stat.example/dot?x", L"http://stat.example/dot?x"},
        {"on without an entry", L"1", false, L"http://stat.example/dot?x", L"http://stat.example/dot?x"},
    };
    for (const Case& c : cases) {
        // The key is deleted first so that no value left by the previous case, such as its oem_f
        // or its "statis" entry, reaches this one.
        cleanup_test::DeleteKey(HKEY_LOCAL_MACHINE, kAppPathsKey, KEY_WOW64_32KEY);
        if (c.oemFlag) {
            ASSERT_TRUE(m_appPaths.Write(L"oem_f", c.oemFlag));
        }
        // A plain value and an unrelated enciphered entry sit beside the one that matters. Only
        // the enciphered "statis" name gives the host.
        ASSERT_TRUE(m_appPaths.Write(L"path", L"C:\\not enciphered"));
        ASSERT_TRUE(m_appPaths.Write(Enciphered(L"other"), Enciphered(L"x.example")));
        if (c.entry) {
            ASSERT_TRUE(m_appPaths.Write(Enciphered(L"statis"), Enciphered(L"oem.example")));
        }
        // The table is made anew for each case, after that case's values are written.
        COemUrlTable table(L"rudare");
        EXPECT_EQ(c.expected, table.ApplyStatisticsHost(c.url)) << c.name;
    }
}

// A "statis" name that is not enciphered is not taken as the entry. The enciphered name whose
// value "abc" does not decipher gives an empty lookup, while the oem_f flag alone still makes the
// table an OEM one.
TEST_F(StatisticTest, OemEntriesThatDoNotDecipherAreSkipped) {
    ASSERT_TRUE(m_appPaths.Write(L"oem_f", L"1"));
    ASSERT_TRUE(m_appPaths.Write(L"statis", L"not enciphered"));
    ASSERT_TRUE(m_appPaths.Write(Enciphered(L"statis"), L"abc"));
    COemUrlTable table(L"rudare");
    EXPECT_TRUE(table.IsOem());
    EXPECT_EQ(L"", table.Lookup(L"statis"));
}

// Without a connection, an asynchronous event is accepted (true) but dropped. A one-second wait
// with no signal shows that its callback never runs.
TEST_F(StatisticTest, AnEventWithoutAConnectionIsDropped) {
    TestStatistic statistic;
    statistic.SetType(L"vorud");
    statistic.connected = false;
    HANDLE called = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_TRUE(statistic.SendEvent(L"uninstall_1", L"", false, [called](bool) { ::SetEvent(called); }));
    EXPECT_EQ(WAIT_TIMEOUT, ::WaitForSingleObject(called, 1000)) << "dropped without its callback";
    ::CloseHandle(called);
}

// ---- against the test endpoint ---------------------------------------------

class StatisticEndpointTest : public StatisticTest {
protected:
    void SetUp() override {
        ASSERT_NE(0, endpoint_test::Port()) << "the harness runs the test endpoint";
        ASSERT_TRUE(endpoint_test::SetMode("normal"));
        ASSERT_TRUE(m_settings.Write(L"pid", L"abc"));
        m_statistic.SetType(L"vorud");
        m_statistic.SetAppVersionFromFile(L"C:\\x\\rudare.exe");
    }

    // Waits up to 10 s for a request after the log's mark and returns the latest one. With none,
    // it returns an empty RecordedRequest, so the caller's field checks fail instead of indexing
    // an empty vector.
    RecordedRequest Received() {
        EXPECT_TRUE(m_log.WaitFor(1, 10000));
        const std::vector<RecordedRequest> requests = m_log.Since();
        return requests.empty() ? RecordedRequest() : requests.back();
    }

    // There is no client tag, so requests from any program count. The log marks itself when
    // constructed, which is before SetUp sends anything.
    CRequestLog m_log;
    TestStatistic m_statistic;
};

TEST_F(StatisticEndpointTest, TheEndpointReceivesTheExactQuery) {
    EXPECT_TRUE(m_statistic.SendEvent(L"uninstall_1", L"", true, DownloadCallback()));
    const RecordedRequest request = Received();
    EXPECT_EQ("GET", request.method);
    EXPECT_EQ("/dot", request.path);
    EXPECT_EQ("ptype=velawp&pid=abc&type=vorud&action=uninstall_1&appver=1.2.3.4&mid=m1&mid2=m2", request.query);
}

TEST_F(StatisticEndpointTest, TheSameEventTwiceIsTwoRequests) {
    // A cached answer would let the second one never leave the machine.
    EXPECT_TRUE(m_statistic.SendEvent(L"uninstall_1", L"", true, DownloadCallback()));
    EXPECT_TRUE(m_statistic.SendEvent(L"uninstall_1", L"", true, DownloadCallback()));
    // Both requests must be recorded after the mark, not just one.
    EXPECT_TRUE(m_log.WaitFor(2, 10000));
}

TEST_F(StatisticEndpointTest, AnExtraTextArrivesAsItStands) {
    // The percent escape in the extra reaches the endpoint as it was given, neither decoded nor
    // escaped again.
    EXPECT_TRUE(m_statistic.SendEvent(L"uninstall_2", L"&ex1=3&ex2=2024-03-01%2023:59:59", true, DownloadCallback()));
    EXPECT_EQ("ptype=velawp&pid=abc&type=vorud&action=uninstall_2&appver=1.2.3.4&mid=m1&mid2=m2"
              "&ex1=3&ex2=2024-03-01%2023:59:59",
              Received().query);
}

TEST_F(StatisticEndpointTest, AnAsynchronousEventArrivesAndCallsBack) {
    HANDLE called = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool succeeded = false;
    // The lambda captures succeeded and called by reference. The wait for the event and
    // WaitForEventsInFlight keep them alive until the callback is done.
    EXPECT_TRUE(m_statistic.SendEvent(L"uninstall_1", L"", false, [&](bool ok) {
        succeeded = ok;
        ::SetEvent(called);
    }));
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(called, 10000));
    EXPECT_TRUE(succeeded);
    EXPECT_EQ("/dot", Received().path);
    // No event of this reporter may still be in flight when the fixture is torn down.
    EXPECT_TRUE(m_statistic.WaitForEventsInFlight(5000));
    ::CloseHandle(called);
}

// The offline event still returns true and the untyped one false. Neither may reach the endpoint
// within a second.
TEST_F(StatisticEndpointTest, NothingArrivesWithoutAConnectionOrAType) {
    m_statistic.connected = false;
    EXPECT_TRUE(m_statistic.SendEvent(L"uninstall_1", L"", false, DownloadCallback()));
    TestStatistic untyped;
    EXPECT_FALSE(untyped.SendEvent(L"uninstall_1", L"", false, DownloadCallback()));
    EXPECT_TRUE(m_statistic.WaitForEventsInFlight(5000));
    EXPECT_FALSE(m_log.WaitFor(1, 1000));
}

// ---- one mid2 per process -----------------------------------------------------

const char kRecordedCpuText[] = "GenuineIntel,906ea,Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz";

// A machine whose wired card, disk and processor answer.
void RecordedMachine(machineid_test::FakeDeviceAnswers* answers) {
    answers->cpuText = kRecordedCpuText;
    machineid_test::FakeCard card;
    // The six bytes in this answer are the ones that appear as "001122334455" in the expected ids.
    card.answers[0x01010101] = machineid_test::Bytes({0x00, 0x11, 0x22, 0x33, 0x44, 0x55});
    card.answers[0x00010213] = machineid_test::Medium(14);
    answers->AddCard("{CARD}", card);
    // The disk's identify data gives the serial and model that are joined as "SERIAL01MODEL X" in
    // the expected ids.
    answers->disks[0] = {true, machineid_test::Descriptor(11, false, "S4X"), true, 0x01,
                         machineid_test::Identify("SERIAL01", "MODEL X")};
}

// On the recorded machine: one statistics event to the endpoint, then the
// uninstall report (its post fails). Writes "<COvnMID2 objects made>
// <mid2 computations> <looks at the hardware> <the report's mid2>" into the
// file named by its first argument. With a second argument "early", mid2 is
// being worked out on its own thread (as start-up does) when the event goes.
VORUD_TEST_CHILD(event_and_report_mid2) {
    // The first argument names the output file. Each nonzero return (2 to 7) marks the step that
    // failed, and the parent expects 0.
    if (argc < 1) return 2;
    machineid_test::FakeDeviceAnswers answers;
    RecordedMachine(&answers);
    // The fake answers are installed before any mid2 work starts, so every probe sees the recorded
    // machine.
    UseDeviceAnswersForTesting(&answers);
    CHandle early;
    if (argc > 1 && std::wstring(argv[1]) == L"early") {
        // In "early" mode, mid2 is already being worked out on its own thread when the event is
        // sent.
        early.Attach(StartWorkingOutMid2());
        if (!early) return 6;
    }
    report_test::FakeFactory transport;
    // Every task made through the HTTP module's factory fails as it starts. The uninstall report's
    // post fails this way, but its fields can still be read from the fake task.
    transport.onStart = [](report_test::FakeTask& task) { task.Fire(HttpTaskFailed); };
    CHttpModule::Instance()->UseFactoryForTesting(&transport);

    int result = 0;
    std::string reportMid2;
    CStatistic* statistic = CStatistic::Instance();
    statistic->SetType(L"vorud");
    // A return of 3 means the event was refused.
    if (!statistic->SendEvent(L"uninstall_1", L"", true, DownloadCallback())) result = 3;
    ReportUninstallInfo(L"set", L"abc", L"1.0");
    report_test::FakeTask* post = transport.Last();
    std::string report;
    // A return of 4 means the post is missing, has other than one field, or the field does not
    // decrypt with the report key.
    if (!post || post->fields.size() != 1 ||
        !Base64BlowfishEcbDecrypt(WideToMultiByte(post->fields[0].second, CP_UTF8), kUninstallReportKey, &report)) {
        result = 4;
    } else {
        JsonTree root(ParseJson(report.c_str()));
        reportMid2 = GetJsonString(root.get(), "mid2", "");
    }
    // A return of 7 means the early thread did not end within 10 s.
    if (early && ::WaitForSingleObject(early.Get(), 10000) != WAIT_OBJECT_0) result = 7;
    // Both overrides are undone before the counters are read and written out.
    CHttpModule::Instance()->UseFactoryForTesting(nullptr);
    UseDeviceAnswersForTesting(nullptr);
    std::ostringstream out;
    out << COvnMID2::InstancesMadeForTesting() << ' ' << answers.elevationQueries << ' ' << answers.cpuTextQueries
        << ' ' << reportMid2;
    // A return of 5 means the file could not be written. Otherwise the step result from above is
    // returned.
    return testing_support::WriteFileBytes(argv[0], out.str()) ? result : 5;
}

// The events and the report ask the process's one mid2 object: the hardware
// is probed and the cache written once, and both carry the same value, also
// when start-up's thread is working it out as the first event goes.
TEST_F(StatisticEndpointTest, TheEventsAndTheReportShareOneMid2WorkedOutOnce) {
    // Two runs: mid2 worked out by the first event, and mid2 already being worked out on its own
    // thread.
    for (const wchar_t* when : {L"", L"early"}) {
        SCOPED_TRACE(*when ? "worked out on a thread of its own from the start" : "worked out by the first event");
        ScopedKey cache(HKEY_LOCAL_MACHINE, kMid2CacheKey, KEY_WOW64_32KEY);  // the child caches the recorded machine's
        testing_support::ScopedTempDir dir(L"mid2");
        const std::wstring file = dir.Join(L"mid2.txt");
        // The file path is quoted, and the run's word follows it as the child's second argument.
        ASSERT_EQ(0, testing_support::RunChild(L"event_and_report_mid2", L"\"" + file + L"\" " + when));
        std::istringstream in(testing_support::ReadFileBytes(file));
        // Starts at -1 so that a missing or short file fails the expectations below.
        long made = -1;
        int computations = -1, looks = -1;
        std::string reportMid2;
        in >> made >> computations >> looks >> reportMid2;
        EXPECT_EQ(1, made) << "COvnMID2 objects made";
        EXPECT_EQ(1, computations) << "mid2 worked out more than once, or not by the process's object";
        EXPECT_EQ(1, looks) << "the hardware probed more than once";

        // The expected value is computed here from the same recorded ids, with all three hardware
        // flags set.
        HardwareIds ids;
        ids.adapter = "001122334455";
        ids.disk = "SERIAL01MODEL X";
        ids.processor = kRecordedCpuText;
        ids.flags = kMid2Adapter | kMid2Disk | kMid2Processor;
        std::string expected;
        ASSERT_TRUE(ComputeMid2Candidate(ids, true, &expected));
        const std::string query = Received().query;
        // mid2 is the event's last parameter, so everything after "&mid2=" (6 characters) is its
        // value.
        const size_t at = query.find("&mid2=");
        ASSERT_NE(std::string::npos, at) << query;
        EXPECT_EQ(expected, query.substr(at + 6)) << "the event's mid2, from the recorded machine";
        EXPECT_EQ(expected, reportMid2) << "the report's mid2";
    }
}

// With the endpoint down, a synchronous SendEvent returns false and its callback hears false.
// Normal mode is restored for the tests that follow.
TEST_F(StatisticEndpointTest, AFailedFetchReportsFailure) {
    ASSERT_TRUE(endpoint_test::SetMode("down"));
    bool result = true;
    EXPECT_FALSE(m_statistic.SendEvent(L"uninstall_1", L"", true, [&](bool ok) { result = ok; }));
    EXPECT_FALSE(result);
    EXPECT_TRUE(endpoint_test::SetMode("normal"));
}

// An event's fetch succeeds only with its whole answer: a body over the 1 MiB
// cap (the endpoint's 10 MiB) or one broken off by a connection reset fails
// it, as an error status does.
TEST_F(StatisticEndpointTest, AnEventSucceedsOnlyWithItsWholeAnswer) {
    struct Case {
        const char* mode;
        bool succeeds;
    } cases[] = {
        {"normal", true},
        {"huge", false},
        {"reset", false},
        {"500", false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(endpoint_test::SetMode(c.mode)) << c.mode;
        // The mark makes Received see only this case's request.
        m_log.Mark();
        int calls = 0;
        // Starts at the opposite of the expected outcome, so a match proves the callback set it.
        bool result = !c.succeeds;
        EXPECT_EQ(c.succeeds, m_statistic.SendEvent(L"uninstall_1", L"", true, [&](bool ok) {
            ++calls;
            result = ok;
        })) << c.mode;
        EXPECT_EQ(1, calls) << c.mode;
        EXPECT_EQ(c.succeeds, result) << c.mode;
        // The mode recorded with the request shows the endpoint handled it in this case's mode.
        EXPECT_EQ(c.mode, Received().mode) << "another program switched the endpoint's mode";
    }
    EXPECT_TRUE(endpoint_test::SetMode("normal"));
}

}  // namespace
