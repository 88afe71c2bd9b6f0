// The sample product of "./vorud demo": installed with everything its
// installer leaves and running as after a start of Windows, and its
// inventory read before and after the uninstall.
//
//   demo_product install     prints "program <Uninstall.exe in the product
//                            folder>", "caller <a signed program of the
//                            product's>" and "log <path>"
//   demo_product second-stage  waits for the second stage the first starts:
//                            "second <its folder>", then "ended" when it ends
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
        std::printf("program %s\n", Narrow(product.folder + L"\\Uninstall.exe").c_str());
        std::printf("caller %s\n",
                    Narrow(testing_support::ExeDir() + L"\\caller_variants\\product_caller.publisher.exe").c_str());
        std::printf("log %s\n", Narrow(ProgramLogPath()).c_str());
        return 0;
    }
    if (command == L"second-stage") {
        SecondStage stage;
        if (!testing_support::WaitUntil([&] { return FindSecondStage(&stage); }, 60000)) return 1;
        std::printf("second %s\n", Narrow(stage.folder).c_str());
        std::fflush(stdout);
        while (!WaitForProcessEnd(stage.id, 1000)) {
        }
        std::printf("ended\n");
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
