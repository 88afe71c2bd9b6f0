// The wizard's fonts and images, registered with the resource manager once at
// start-up (after the UI font face is chosen) and released at process end.
#pragma once

// Font keys.
enum UiFontKey : int {
    kFont8 = 1001,
    kFont9 = 1002,
    kFont12 = 1003,
    kFont12Underline = 1004,
    kFont12Bold = 1005,
    kFont14 = 1006,
    kFont14Underline = 1007,
    kFont14Bold = 1008,
    kFont15Bold = 1009,
    kFont17 = 1010,
    kFont16 = 1011,
    kFont18 = 1012,
    kFont22 = 1013,
};

class ResInitializer {
public:
    // The one instance, made on first use.
    static ResInitializer& Get();

    // Registers every font (with the UI font face) and image; idempotent.
    void Init();
    // Clears the resource manager.
    void Uninit();

private:
    ResInitializer() = default;
};
