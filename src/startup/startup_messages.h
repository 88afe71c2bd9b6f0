// What start-up tells the user when the second stage cannot go on.
#pragma once

#include <string>

#include "base/desktop_shell.h"

extern const wchar_t kDamagedText[];
// Another setup program runs: "安装或卸载程序已经在运行,点击“确定”退出".
extern const wchar_t kAlreadyRunningText[];

// The text for a failed pre-initialisation check (2: the program is damaged,
// 3: 7z.dll is damaged); empty for any other code.
std::wstring GetPreInitErrorText(int code);

// Shows the program's message box with the text and style and returns the
// button pressed; silently it returns -1 at once.
int ShowStartupMessage(const std::wstring& text, unsigned int style);

// The damaged-program message with Yes and No; Yes opens the download page of
// the full installer.
void ShowDamagedDialog();
// Opens that page ("open", shown normally) as the signed-in user: through
// the desktop's shell, so that the browser does not run elevated.
ShellRoute OpenDownloadPage();

// The download address of the product's full installer (the host is the
// build's VORUD_DOWNLOAD_HOST).
extern const wchar_t kFullInstallerUrl[];
