// A wizard callback that only notes the end of the real work.
#pragma once

#include <windows.h>

#include "engine/uninstall_callback.h"

class EndSignal : public IUninstallCallback {
public:
    void OnUninstallStart() override {}
    void OnUninstallProgress(int) override {}
    void OnUninstallEnd() override {}
    void OnRealInstallEnd() override { ::InterlockedExchange(&ended, 1); }
    volatile LONG ended = 0;
};
