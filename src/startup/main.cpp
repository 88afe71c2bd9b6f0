#include <windows.h>

#include "base/library_search.h"
#include "startup/startup.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLineTail, int showCommand) {
    // Before anything can load a library: never from the program's folder
    // or the current folder.
    RestrictLibrarySearch();
    return RunUninstallerProcess(instance, commandLineTail, showCommand);
}
