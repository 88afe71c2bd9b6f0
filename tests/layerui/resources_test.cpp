// Images and fonts by key, the program's own artwork, the UI font face and
// the skin file's background overrides.
#include <windows.h>

#include <functional>

#include <gtest/gtest.h>

#include "base/gdiplus_headers.h"
#include "base/handle.h"
#include "base/string_cipher.h"
#include "layerui/display_scale.h"
#include "layerui/image.h"
#include "layerui/res_initializer.h"
#include "layerui/resource_manager.h"
#include "layerui/skin_file.h"
#include "layerui/ui_font.h"
#include "layerui_test_support.h"
#include "test_support.h"

namespace {

TEST(ResourceManagerTest, ImagesAreMadeOnceAndAMissingResourceGivesAnInvalidImage) {
    CResourceManager* resources = CResourceManager::Instance();
    ASSERT_NE(nullptr, resources);
    EXPECT_EQ(1, resources->RegisterImage(90001, 59999, 1));  // no such resource
    EXPECT_EQ(0, resources->RegisterImage(90001, 237, 3));
    CImage* missing = resources->GetImage(90001);
    ASSERT_NE(nullptr, missing);
    EXPECT_FALSE(missing->IsValid());
    EXPECT_EQ(missing, resources->GetImage(90001));
    EXPECT_EQ(nullptr, resources->GetImage(90002));
    EXPECT_EQ(nullptr, resources->GetImage(-1));
}

// A picture named for later is decoded at its first use and then is what
// decoding it at once gives: the same size, validity and pixels, for a
// picture, a missing resource and a damaged one.
TEST(ImageTest, APictureDecodedWhenFirstUsedIsTheOneDecodedAtOnce) {
    struct Row {
        const char* name;
        UINT id;
        bool valid;
    } rows[] = {
        {"a picture", 261, true},
        {"a strip of frames", 262, true},
        {"no such resource", 59999, false},
        {"a resource that is no picture", 59001, false},
    };
    // Each query on its own decodes.
    const std::function<void(const CImage&)> firstUses[] = {
        [](const CImage& image) { image.IsValid(); },
        [](const CImage& image) { image.GetWidth(); },
        [](const CImage& image) { image.GetFrameWidth(); },
        [](const CImage& image) { image.GetBitmap(); },
        [](const CImage& image) {
            layerui_test::Canvas canvas(8, 8);
            image.DrawFrame(canvas.DC(), 0, 0, 8, 8, 0);
        },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CImage now;
        EXPECT_EQ(row.valid, now.LoadFromResource(row.id, L"PNG", nullptr));
        for (const auto& firstUse : firstUses) {
            CImage later;
            later.SetFrameCount(row.id == 262 ? 8 : 1);
            later.LoadFromResourceWhenUsed(row.id, L"PNG", nullptr);
            EXPECT_FALSE(later.IsDecoded());
            EXPECT_EQ(row.id == 262 ? 8 : 1, later.GetFrameCount()) << "the frame count needs no pixels";
            EXPECT_FALSE(later.IsDecoded());
            firstUse(later);
            EXPECT_TRUE(later.IsDecoded());
            EXPECT_EQ(row.valid, later.IsValid());
            EXPECT_EQ(now.GetWidth(), later.GetWidth());
            EXPECT_EQ(now.GetHeight(), later.GetHeight());
            EXPECT_EQ(now.GetBitmap() != nullptr, later.GetBitmap() != nullptr);
        }
        if (!row.valid) continue;
        CImage later;
        later.LoadFromResourceWhenUsed(row.id, L"PNG", nullptr);
        const int w = now.GetWidth(), h = now.GetHeight();
        layerui_test::Canvas drawnNow(w, h), drawnLater(w, h);
        now.DrawFrame(drawnNow.DC(), 0, 0, w, h, 0);
        later.DrawFrame(drawnLater.DC(), 0, 0, w, h, 0);
        int differing = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) differing += drawnNow.At(x, y) != drawnLater.At(x, y);
        EXPECT_EQ(0, differing);
    }
    // A picture named again before its use is the new one.
    CImage renamed;
    renamed.LoadFromResourceWhenUsed(59999, L"PNG", nullptr);
    renamed.LoadFromResourceWhenUsed(261, L"PNG", nullptr);
    EXPECT_TRUE(renamed.IsValid());
    EXPECT_EQ(108, renamed.GetWidth());
}

// The decoder readied on a thread of its own: the thread ends, for a picture
// and for a resource that is none, and pictures decode as before afterwards.
TEST(ImageTest, TheDecoderIsReadiedOnAThreadThatEnds) {
    for (UINT id : {246u, 59001u, 59999u}) {
        CHandle thread(StartWarmingUpPictureDecoder(id, L"PNG"));
        ASSERT_TRUE(thread.IsValid()) << id;
        EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), ::WaitForSingleObject(thread.Get(), 10000)) << id;
    }
    CImage image;
    EXPECT_TRUE(image.LoadFromResource(246, L"PNG", nullptr));
    EXPECT_EQ(10, image.GetWidth());
}

// The store hands out images without decoding them: a window's pictures of
// pages it never shows cost nothing.
TEST(ResourceManagerTest, AnImageIsDecodedWhenFirstUsedNotWhenHandedOut) {
    CResourceManager* resources = CResourceManager::Instance();
    resources->RegisterImage(90020, 264, 1);
    CImage* image = resources->GetImage(90020);
    ASSERT_NE(nullptr, image);
    EXPECT_FALSE(image->IsDecoded());
    EXPECT_EQ(108, image->GetWidth());
    EXPECT_TRUE(image->IsDecoded());
}

TEST(ResourceManagerTest, FontsAreMadeOnceAndAnUnknownFaceFallsBackToTheDefault) {
    CResourceManager* resources = CResourceManager::Instance();
    EXPECT_EQ(1, resources->RegisterFont(90010, L"No Such Face Anywhere", 14, 1));
    EXPECT_EQ(0, resources->RegisterFont(90010, L"Tahoma", 12, 0));
    Gdiplus::Font* font = resources->GetFont(90010);
    ASSERT_NE(nullptr, font);
    EXPECT_TRUE(font->IsAvailable());
    EXPECT_FLOAT_EQ(14.0f, font->GetSize());
    EXPECT_EQ(Gdiplus::FontStyleBold, font->GetStyle());
    EXPECT_EQ(font, resources->GetFont(90010));
    EXPECT_EQ(nullptr, resources->GetFont(90011));
    EXPECT_EQ(nullptr, resources->GetFont(-1));
}

// Every registered image exists in the program, at its size and frame count.
TEST(ArtworkTest, EveryRegisteredImageLoadsAtItsSize) {
    struct Row {
        int id, frames, width, height;
    } rows[] = {
        {237, 3, 474, 45},   {238, 3, 63, 18},    {239, 8, 144, 18},   {240, 8, 112, 14},   {241, 3, 357, 33},
        {242, 3, 288, 32},   {244, 1, 381, 183},  {245, 8, 160, 20},   {246, 1, 10, 30},    {247, 1, 309, 6},
        {248, 1, 489, 10},   {252, 1, 60, 60},    {254, 3, 542, 384},  {255, 3, 288, 32},   {257, 1, 542, 384},
        {258, 1, 542, 280},  {259, 1, 542, 468},  {260, 3, 542, 384},  {261, 1, 108, 108},  {262, 8, 128, 16},
        {263, 50, 7700, 154}, {264, 1, 108, 108}, {300, 1, 542, 302},  {301, 3, 63, 18},    {302, 3, 63, 18},
        {304, 3, 474, 45},   {305, 1, 450, 491},  {306, 1, 542, 384},  {307, 3, 288, 32},   {308, 8, 1728, 106},
        {309, 8, 1600, 108}, {310, 8, 1600, 108}, {311, 8, 1728, 106}, {312, 1, 79, 84},    {313, 1, 404, 264},
        {314, 1, 543, 416},  {315, 1, 479, 223},  {316, 3, 69, 23},    {319, 1, 540, 341},  {320, 1, 96, 96},
        {321, 1, 85, 80},    {322, 1, 542, 468},  {323, 3, 288, 32},
    };
    ResInitializer::Get().Init();
    CResourceManager* resources = CResourceManager::Instance();
    for (const Row& row : rows) {
        SCOPED_TRACE("image " + std::to_string(row.id));
        CImage* image = resources->GetImage(row.id);
        ASSERT_NE(nullptr, image);
        ASSERT_TRUE(image->IsValid());
        EXPECT_EQ(row.width, image->GetWidth());
        EXPECT_EQ(row.height, image->GetHeight());
        EXPECT_EQ(row.frames, image->GetFrameCount());
    }
    EXPECT_NE(nullptr, resources->GetFont(kFont22));
}

// Above 100 % each picture the wizard and the message box show is made from
// its 2x artwork at its frames' size there (the spinner's one drawing
// turned into fifty frames); at 100 % it is the very 1x image. An image
// without 2x artwork is resized from its 1x.
TEST(ArtworkTest, EachPictureIsMadeAtItsFramesSizeAtEachScale) {
    struct Row {
        int id, frames, frameWidth, height;
    } rows[] = {
        {305, 1, 450, 491}, {237, 3, 158, 45}, {301, 3, 21, 18},   {302, 3, 21, 18},  {262, 8, 16, 16},
        {261, 1, 108, 108}, {264, 1, 108, 108}, {247, 1, 309, 6}, {244, 1, 381, 183}, {241, 3, 119, 33},
        {263, 50, 154, 154}, {252, 1, 60, 60} /* 1x only */,
    };
    ResInitializer::Get().Init();
    CResourceManager* resources = CResourceManager::Instance();
    for (int dpi : {96, 120, 144, 168, 192}) {
        for (const Row& row : rows) {
            SCOPED_TRACE("image " + std::to_string(row.id) + " at " + std::to_string(dpi));
            CImage* image = resources->GetScaledImage(row.id, dpi);
            ASSERT_NE(nullptr, image);
            if (dpi == kDesignDpi) {
                EXPECT_EQ(resources->GetImage(row.id), image);
            }
            ASSERT_TRUE(image->IsValid());
            EXPECT_EQ(row.frames, image->GetFrameCount());
            EXPECT_EQ(ScaleLength(row.frameWidth, dpi), image->GetFrameWidth());
            EXPECT_EQ(ScaleLength(row.height, dpi), image->GetHeight());
            EXPECT_EQ(image, resources->GetScaledImage(row.id, dpi)) << "made once";
        }
    }
    EXPECT_FLOAT_EQ(33.0f, resources->GetScaledFont(kFont22, 144)->GetSize());
    EXPECT_EQ(resources->GetFont(kFont22), resources->GetScaledFont(kFont22, 96));
}

// The first frame's pictures made on a thread while start-up goes on: the
// window at that scale gets them decoded, the same size as made on first
// use; a scale not prepared is not waited for; Clear waits for the thread.
TEST(ResourceManagerTest, PicturesPreparedForAScaleAreHandedOutDecoded) {
    CResourceManager* resources = CResourceManager::Instance();
    resources->Clear();
    ResInitializer::Get().Init();
    resources->PrepareScaledImages({305, 237, 261}, 144);
    EXPECT_FALSE(resources->GetScaledImage(305, 120)->IsDecoded()) << "another scale is made as before";
    for (int id : {305, 237, 261}) {
        CImage* image = resources->GetScaledImage(id, 144);
        ASSERT_NE(nullptr, image);
        EXPECT_TRUE(image->IsDecoded()) << id;
        EXPECT_TRUE(image->IsValid()) << id;
    }
    EXPECT_EQ(ScaleLength(450, 144), resources->GetScaledImage(305, 144)->GetWidth());
    EXPECT_FALSE(resources->GetScaledImage(264, 144)->IsDecoded()) << "only the keys asked for";

    resources->PrepareScaledImages({305, 237, 261, 263}, 192);
    resources->Clear();  // while the thread may still decode
    ResInitializer::Get().Init();
    EXPECT_FALSE(resources->GetScaledImage(305, 192)->IsDecoded());
}

TEST(UiFontTest, TheFirstInstalledCandidateIsChosen) {
    struct Row {
        int found;
        const wchar_t* face;
    } rows[] = {
        {0, L""},
        {32, L"Tahoma"},
        {8 | 32, L"\u5b8b\u4f53"},
        {2 | 4 | 16, L"Microsoft YaHei"},
        {63, L"\u5fae\u8f6f\u96c5\u9ed1"},
    };
    for (const Row& row : rows) EXPECT_STREQ(row.face, ChooseUiFontFace(row.found)) << "bits " << row.found;
    EXPECT_EQ(4, UiFontCandidateBit(L"microsoft yahei ui"));
    EXPECT_EQ(0, UiFontCandidateBit(L"Arial"));
}

TEST(UiFontTest, TheProcessFontIsMadeFromTheChosenFace) {
    CUiFont* font = CUiFont::Instance();
    font->Init();
    ASSERT_NE(nullptr, font->GetHFont());
    EXPECT_STREQ(ChooseUiFontFace(font->GetFoundFaces()), font->GetFaceName().c_str());
    EXPECT_FALSE(font->GetFaceName().empty()) << "the prefix has the candidate fonts";
}

TEST(SkinFileTest, ABackgroundIdComesOnlyFromANumberInTheDecipheredJson) {
    testing_support::ScopedTempDir dir(L"skin");
    auto encipher = [](const std::string& json) {
        std::string base64;
        EXPECT_TRUE(BlowfishEcbEncryptBase64(json.data(), json.size(), kSkinFileKey, &base64));
        return base64;
    };
    struct Row {
        const char* name;
        bool write;
        std::string content;
        int expected;
    } rows[] = {
        {"a number", true, encipher("{\"uninstall_top_bg\": 306}"), 306},
        {"the number as a string", true, encipher("{\"uninstall_top_bg\": \"306\"}"), 300},
        {"another key only", true, encipher("{\"uninstall_question_bg\": 257}"), 300},
        {"not JSON", true, encipher("uninstall_top_bg=306"), 300},
        {"undecipherable", true, "this is not base64!", 300},
        {"plain JSON, not enciphered", true, "{\"uninstall_top_bg\": 306}", 300},
        {"empty file", true, "", 300},
        {"no file", false, "", 300},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::wstring path = dir.Join(L"product");
        ::DeleteFileW(path.c_str());
        if (row.write) {
            ASSERT_TRUE(testing_support::WriteFileBytes(path, row.content));
        }
        EXPECT_EQ(row.expected, ReadSkinImageIdFrom(path, kSkinTopBackground, 300));
    }
    EXPECT_EQ(testing_support::ExeDir() + L"\\product", SkinFilePath());
}

}  // namespace
