#include "startup/caller_check.h"

#include <windows.h>

#include "base/product_registry.h"
#include "base/smart_logger.h"
#include "base/string_cipher.h"
#include "engine/code_signature.h"
#include "machineid/mid.h"
#include "startup/command_parser.h"
#include "startup/parent_process.h"

namespace {

const wchar_t kSilentChannel[] = L"vevavare";
const wchar_t kPassWord[] = L"harbour";


std::wstring MachineMid() {
    wchar_t mid[260] = {};
    ::GetMid(mid, 260);
    return mid;
}

}  // namespace

std::wstring MakeCallerToken() {
    const std::wstring mid = MachineMid();
    return mid.empty() ? std::wstring() : BlowfishEcbEncryptTextW(kPassWord, mid.c_str());
}

bool IsCallerToken(const std::wstring& token) {
    if (token.empty()) return false;
    const std::wstring mid = MachineMid();
    if (mid.empty()) return false;
    return ::lstrcmpiW(Base64BlowfishEcbDecryptTextW(token.c_str(), mid.c_str()).c_str(), kPassWord) == 0;
}

bool CheckCaller(const CCommandParser& commandLine) {
    // 1. Anyone may start an interactive run.
    if (!commandLine.IsSilent()) return true;

    // 2. A silent run is the product's own channel's.
    if (::lstrcmpiW(ReadChannelId().c_str(), kSilentChannel) != 0) return false;

    // 3. The second stage carries the token its first stage made.
    if (commandLine.HasOption(L"/READYUNINSTALL")) {
        std::wstring token;
        commandLine.GetOption(L"/CHK", token);
        return IsCallerToken(token);
    }

    // 4. The first stage was started by a program of the publisher's.
    const std::wstring parent = GetParentProcessPath();
    if (!parent.empty() && IsSignedByPublisher(parent.c_str())) return true;
    WriteLog(L"parent process = %s", parent.c_str());
    return false;
}
