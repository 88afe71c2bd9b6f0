// The sample product of "./vorud demo": installed with everything its
// installer leaves and running as after a start of Windows, and its
// inventory read before and after the uninstall.
//
//   demo_product install     prints "relocated <program>" and "log <path>"
//   demo_product inventory   one line per item: "there|gone<TAB>product|user<TAB>what"
//   demo_product clean       removes whatever is left
#include <windows.h>

#include <cstdio>
#include <string>

#include "e2e/installed_product.h"
#include "test_support.h"

using namespace e2e;
using testing_support::Narrow;

namespace {

// rudare.exe waits this long for the quit event: long enough for a person
// who reads every page.
const int kProgramLifetimeSeconds = 3600;

}  // namespace

VORUD_TEST_CHILD(demo_product) {
    if (argc < 1) return 2;
    const std::wstring command = argv[0];
    InstalledProduct product;
    if (command == L"install") {
        if (!InstallProduct(&product)) return 3;
        if (!StartProductPrograms(product, kProgramLifetimeSeconds)) return 4;
        ::DeleteFileW(ProgramLogPath().c_str());
        std::printf("relocated %s\n", Narrow(MakeRelocationFolder() + L"\\Uninstall.exe").c_str());
        std::printf("log %s\n", Narrow(ProgramLogPath()).c_str());
        return 0;
    }
    product = ProductPaths();
    if (command == L"inventory") {
        for (const InventoryItem& item : ProductInventory(product))
            std::printf("%s\t%s\t%s\n", item.present ? "there" : "gone", item.usersOwn ? "user" : "product",
                        Narrow(item.what).c_str());
        return 0;
    }
    if (command == L"clean") {
        RemoveProduct(product);
        return 0;
    }
    return 2;
}
