/*
 * Holds the texts start-up shows when it cannot go on, and the helpers that show them.
 * GetPreInitErrorText turns a pre-initialisation code into its text, ShowStartupMessage hands a
 * text and style to CMessageBox, and ShowDamagedDialog asks Yes or No and, on Yes, opens the full
 * installer's download page.
 */
#include "startup/startup_messages.h"

#include <windows.h>

#include "base/desktop_shell.h"
#include "wizard/message_box.h"

const wchar_t kDamagedText[] =
    L"\u5378\u8f7d\u7a0b\u5e8f\u5df2\u88ab\u7834\u574f\uff0c\u8bf7\u91cd\u65b0\u4e0b\u8f7d\u5b89\u88c5\u540e"
    L"\u518d\u8fdb\u884c\u5378\u8f7d";
// Two levels so that VORUD_DOWNLOAD_HOST is first expanded to its string literal and only then
// gets L pasted on; pasting in one level would join L to the macro's name instead.
#define VORUD_WIDE_TEXT(text) L##text
#define VORUD_WIDE(text) VORUD_WIDE_TEXT(text)
const wchar_t kAlreadyRunningText[] =
    L"\u5b89\u88c5\u6216\u5378\u8f7d\u7a0b\u5e8f\u5df2\u7ecf\u5728\u8fd0\u884c,\u70b9\u51fb\u201c\u786e\u5b9a\u201d"
    L"\u9000\u51fa";
const wchar_t kFullInstallerUrl[] = L"http://" VORUD_WIDE(VORUD_DOWNLOAD_HOST) L"/vela/velawallpaper_home.exe";

namespace {

const wchar_t k7zDamagedText[] =
    L"7z.dll\u6587\u4ef6\u7834\u574f\uff0c\u8bf7\u91cd\u65b0\u4e0b\u8f7d\u5b89\u88c5\u540e\u8fdb\u884c\u5378"
    L"\u8f7d";

}  // namespace

std::wstring GetPreInitErrorText(int code) {
    if (code == 2) return kDamagedText;
    if (code == 3) return k7zDamagedText;
    return std::wstring();
}

int ShowStartupMessage(const std::wstring& text, unsigned int style) {
    return CMessageBox::ShowMessage(text, style);
}

ShellRoute OpenDownloadPage() {
    // The browser runs as the user, not with this program's rights.
    return OpenForSignedInUser(kFullInstallerUrl, L"open", SW_SHOWNORMAL);
}

void ShowDamagedDialog() {
    if (ShowStartupMessage(kDamagedText, MB_YESNO) == IDYES) OpenDownloadPage();
}
