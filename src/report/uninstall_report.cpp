/*
 * Builds the uninstall report as JSON, enciphers it with Blowfish in ECB mode and Base64, posts it
 * synchronously and judges the answer. ReportUninstallInfo falls back to a per-pid default
 * whenever a step fails: no statistic instance, empty report text, enciphering, the post or
 * deciphering. Only a deciphered answer overrides that default.
 */
#include "report/uninstall_report.h"

#include <windows.h>

#include <cjson/cJSON.h>

#include <memory>

#include "base/product_version.h"
#include "base/program_path.h"
#include "base/string_cipher.h"
#include "base/text_convert.h"
#include "report/post_form_sync.h"
#include "report_hosts.h"
#include "report/statistic.h"

const char kUninstallReportKey[] = "d41e7a52-68fb-4c03-b7d6-0f2e95a8c3b1";
const DWORD kUninstallReportWaitMs = 30000;

namespace {

// The comparison ignores letter case, so "TT" and "Home" match too.
bool DefaultResult(const std::wstring& pid) {
    for (const wchar_t* known : {L"home", L"viruda", L"softmgr", L"tt"})
        if (::lstrcmpiW(pid.c_str(), known) == 0) return true;
    return false;
}

struct JsonDeleter {
    void operator()(cJSON* json) const { cJSON_Delete(json); }
};
struct JsonTextDeleter {
    void operator()(char* text) const { cJSON_free(text); }
};

}  // namespace

std::string UninstallReportText(const wchar_t* type, const std::wstring& pid, const std::wstring& appVersion,
                                const std::wstring& mid, const std::wstring& mid2, const std::wstring& modVersion) {
    std::unique_ptr<cJSON, JsonDeleter> object(cJSON_CreateObject());
    if (!object) return std::string();
    auto add = [&](const char* name, const std::wstring& value) {
        cJSON_AddStringToObject(object.get(), name, WideToMultiByte(value, CP_UTF8).c_str());
    };
    add("type", type ? type : L"");
    add("pid", pid);
    add("mid", mid);
    add("mid2", mid2);
    add("appver", appVersion);
    add("modver", modVersion);
    add("appname", L"tiko");
    // The printed text is allocated by cJSON and freed through JsonTextDeleter. A failed print
    // yields an empty string, which ReportUninstallInfo treats as failure.
    std::unique_ptr<char, JsonTextDeleter> printed(cJSON_PrintUnformatted(object.get()));
    return printed ? std::string(printed.get()) : std::string();
}

bool ReportUninstallInfo(const wchar_t* type, const std::wstring& pid, const std::wstring& appVersion) {
    const bool defaultResult = DefaultResult(pid);
    CStatistic* statistic = CStatistic::Instance();
    if (!statistic) return defaultResult;

    // These buffers are zero-filled so that an id left unwritten reads as empty.
    wchar_t mid[261] = {};
    wchar_t mid2[261] = {};
    statistic->GetMid(mid, 261);
    statistic->GetMid2(mid2, 261);
    const std::string text =
        UninstallReportText(type, pid, appVersion, mid, mid2, GetProductVersionText(RunningProgramPath()));
    std::string payload;
    if (text.empty() || !BlowfishEcbEncryptBase64(text.data(), text.size(), kUninstallReportKey, &payload))
        return defaultResult;

    std::string answer;
    const std::wstring url = std::wstring(L"http://") + VORUD_REPORT_HOST + L"/pc/rudare/dogsun";
    if (!PostFormSync(url, L"data", MultiByteToWide(payload, CP_UTF8), &answer, kUninstallReportWaitMs, nullptr))
        return defaultResult;

    std::string deciphered;
    if (!Base64BlowfishEcbDecrypt(answer, kUninstallReportKey, &deciphered)) return defaultResult;
    // The deciphered text is cut at its first zero byte before it is widened.
    const std::wstring answerText = MultiByteToWide(deciphered.substr(0, deciphered.find('\0')), CP_UTF8);
    // An empty mid2 never matches, and neither does a match at index 0. For example, answer "x"
    // followed by mid2 gives at 1 and returns true, while mid2 alone gives 0 and returns false. A
    // readable answer ignores the pid default.
    const size_t at = mid2[0] ? answerText.find(mid2) : std::wstring::npos;
    return at != std::wstring::npos && at > 0;
}
