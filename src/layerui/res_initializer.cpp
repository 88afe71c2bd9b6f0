/*
 * Registers the wizard's fonts and PNG images with the resource manager, from two tables. Init
 * must run after the resource manager and the UI font exist; it starts the UI font first, so that
 * the fonts are registered with its chosen face name. Uninit releases everything the manager
 * holds.
 */
#include "layerui/res_initializer.h"

#include "layerui/resource_manager.h"
#include "layerui/ui_font.h"

namespace {

struct FontRow {
    int key;
    int size;   // pixels
    int style;  // 0 regular, 1 bold, 4 underline
};

// Each row gives a key from UiFontKey, a pixel size and a style value passed on unchanged to
// RegisterFont.
const FontRow kFonts[] = {
    {kFont8, 8, 0},   {kFont9, 9, 0},   {kFont12, 12, 0},     {kFont12Underline, 12, 4}, {kFont12Bold, 12, 1},
    {kFont14, 14, 0}, {kFont14Underline, 14, 4}, {kFont14Bold, 14, 1}, {kFont15Bold, 15, 1}, {kFont17, 17, 0},
    {kFont16, 16, 0}, {kFont18, 18, 0}, {kFont22, 22, 0},
};

const int kSpinnerImage = 263;

struct ImageRow {
    int id;  // resource id of type "PNG", also the key
    int frames;
};

// Ids and frame counts of the program's PNG resources.
const ImageRow kImages[] = {
    {237, 3}, {238, 3}, {239, 8}, {240, 8}, {241, 3}, {242, 3}, {244, 1}, {245, 8}, {246, 1}, {247, 1},
    {248, 1}, {252, 1}, {254, 3}, {255, 3}, {257, 1}, {258, 1}, {259, 1}, {260, 3}, {261, 1}, {262, 8},
    {263, 50}, {264, 1}, {300, 1}, {301, 3}, {302, 3}, {304, 3}, {305, 1}, {306, 1}, {307, 3}, {308, 8},
    {309, 8}, {310, 8}, {311, 8}, {312, 1}, {313, 1}, {314, 1}, {315, 1}, {316, 3}, {319, 1}, {320, 1},
    {321, 1}, {322, 1}, {323, 3},
};

}  // namespace

ResInitializer& ResInitializer::Get() {
    // Held through a pointer made with new, so the instance is never destroyed by static
    // destruction at exit.
    static ResInitializer* instance = new ResInitializer;
    return *instance;
}

void ResInitializer::Init() {
    CResourceManager* resources = CResourceManager::Instance();
    CUiFont* uiFont = CUiFont::Instance();
    // If either singleton is missing, nothing is registered and Init returns quietly.
    if (!resources || !uiFont) return;
    uiFont->Init();
    // A repeated Init registers nothing new, since RegisterFont and RegisterImage ignore keys they
    // already have.
    for (const FontRow& row : kFonts) resources->RegisterFont(row.key, uiFont->GetFaceName(), row.size, row.style);
    // The spinner's 2x artwork is one drawing, turned a step a frame.
    for (const ImageRow& row : kImages)
        resources->RegisterImage(row.id, static_cast<UINT>(row.id), row.frames, row.id == kSpinnerImage);
}

void ResInitializer::Uninit() {
    if (CResourceManager* resources = CResourceManager::Instance()) resources->Clear();
}
