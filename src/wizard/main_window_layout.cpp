/*
 * Builds the wizard's main window from one table, kLayout, where each row gives a control's
 * parent, kind, design-pixel rect, picture and font keys, text and id. BuildMainWindowControls
 * walks the rows in order, creating each control, placing it through LayOutRow, adding it to its
 * page and recording it in controls.rows. LayOutMainWindowControls reruns LayOutRow over those
 * same controls at another dpi, which works because rows and table match index for index.
 * ShowProgressStep moves the bar and percent label and redraws only what changed, and the two
 * picture functions split the table's pictures between the first page and the later ones.
 */
#include "wizard/main_window_layout.h"

#include <cwchar>
#include <string>

#include "layerui/animate_ctrl.h"
#include "layerui/button_ctrl.h"
#include "layerui/control_group.h"
#include "layerui/display_scale.h"
#include "layerui/image.h"
#include "layerui/image_ctrl.h"
#include "layerui/label_ctrl.h"
#include "layerui/progress_ctrl.h"
#include "layerui/res_initializer.h"
#include "layerui/resource_manager.h"
#include "layerui/root_view.h"

namespace {

enum Kind { kImage, kPage, kButton, kCheckbox, kBar, kLabel, kSpinner };
// These values double as indexes into pages in BuildMainWindowControls: kRoot is slot 0, the root
// group, and each kPage row fills the next slot, so the three kPage rows must come in the order
// confirmation, progress, completion.
enum Parent { kRoot, kConfirmation, kProgress, kCompletion };

const COLORREF kWhite = RGB(255, 255, 255);
// Rows with kAuto take their id from nextAutoId at build time, so no row can ask for the explicit
// id 0.
const int kAuto = 0;  // an automatic id

struct LayoutRow {
    Parent parent;
    Kind kind;
    int x, y, width, height;
    int image;  // resource manager key, -1 for none
    int font;   // resource manager key, -1 for none
    const wchar_t* text;
    int textFormat;  // -1: the control's own
    int id;
    // What assistive technology reads for a control without text (its
    // tooltip text, the tooltip itself staying off).
    const wchar_t* name;
};

// In the order of adding; positions relative to the window.
const LayoutRow kLayout[] = {
    {kRoot, kImage, 0, 0, 450, 491, 305, -1, nullptr, -1, kAuto, nullptr},
    {kRoot, kPage, 0, 0, 450, 491, -1, -1, nullptr, -1, kAuto, nullptr},  // confirmation
    {kConfirmation, kImage, 166, 141, 107, 107, 261, -1, nullptr, -1, kAuto, nullptr},
    {kConfirmation, kButton, 141, 333, 157, 45, 237, kFont22, L"\u7acb\u5373\u5378\u8f7d", -1, kCmdUninstallNow, nullptr},
    {kConfirmation, kCheckbox, 47, 433, 120, 16, 262, kFont12, L"\u4fdd\u7559\u58c1\u7eb8\u6570\u636e", -1, kAuto, nullptr},
    {kRoot, kPage, 0, 0, 450, 491, -1, -1, nullptr, -1, kAuto, nullptr},  // progress
    {kProgress, kBar, 50, 358, 308, 6, 247, -1, nullptr, -1, kAuto, nullptr},
    {kProgress, kLabel, 370, 351, 50, 22, -1, kFont14, L"0%", 0, kAuto, nullptr},
    {kProgress, kSpinner, 144, 120, 154, 154, 263, -1, nullptr, -1, kAuto, nullptr},
    {kProgress, kLabel, 50, 379, 250, 20, -1, kFont14, L"\u6b63\u5728\u5378\u8f7d.. ", 0, kAuto, nullptr},
    {kRoot, kPage, 0, 0, 450, 491, -1, -1, nullptr, -1, kAuto, nullptr},  // completion
    {kCompletion, kImage, 172, 130, 107, 107, 264, -1, nullptr, -1, kAuto, nullptr},
    {kCompletion, kLabel, 177, 301, 150, 22, -1, kFont16, L"\u671f\u5f85\u4e0b\u6b21\u518d\u4f1a~", 0, kAuto, nullptr},
    {kCompletion, kButton, 151, 354, 157, 45, 237, kFont22, L"\u5378\u8f7d\u5b8c\u6210", -1, kCmdFinish, nullptr},
    {kRoot, kButton, 338, 36, 21, 18, 302, -1, nullptr, -1, kCmdMinimize, L"\u6700\u5c0f\u5316"},
    {kRoot, kButton, 378, 36, 21, 18, 301, -1, nullptr, -1, kCmdClose, L"\u5173\u95ed"},
};

const int kSpinnerFrameMs = 40;
// The bar's track: its rounded ends, in design pixels.
const int kTrackCap = 3;

// Places the row's control at dpi and gives it the font and picture of
// that scale.
void LayOutRow(const LayoutRow& row, CLayerControlBase* control, CResourceManager* resources, int dpi) {
    // Positions stay in design pixels in the table and are scaled on each layout, so a relayout at
    // another dpi starts again from the design values, not from the previous scaled rect.
    control->SetRect(ScaleRect(row.x, row.y, row.width, row.height, dpi), 0);
    if (row.font != -1) control->SetFont(resources->GetScaledFont(row.font, dpi));
    // Fetched for every row before the switch; kPage and kLabel rows leave it unused.
    CImage* image = resources->GetScaledImage(row.image, dpi);
    // Each cast is right only because BuildMainWindowControls created the type that the row's kind
    // names; a kind changed in the table must be changed in both switches.
    switch (row.kind) {
    case kImage:
        static_cast<CLayerImageCtrl*>(control)->SetImage(image, 0);
        break;
    case kButton:
    case kCheckbox:
        static_cast<CLayerButtonCtrl*>(control)->SetImage(image);
        break;
    case kBar:
        // Both ends get the same cap, scaled with the bar, so its track keeps its rounded ends at
        // any dpi.
        static_cast<InstallProgressBar*>(control)->SetBackImage(image, ScaleLength(kTrackCap, dpi),
                                                                ScaleLength(kTrackCap, dpi));
        break;
    case kSpinner:
        static_cast<CLayerAnimateCtrl*>(control)->SetAnimation(image, kSpinnerFrameMs, 1);
        break;
    case kPage:
    case kLabel:
        break;
    }
}

}  // namespace

// Root and confirmation rows with a picture, in table order: for this table six keys, among them
// the background and the two title-bar buttons, with the page rows skipped for their -1.
std::vector<int> MainWindowFirstPagePictures() {
    std::vector<int> keys;
    for (const LayoutRow& row : kLayout)
        if ((row.parent == kRoot || row.parent == kConfirmation) && row.image != -1) keys.push_back(row.image);
    return keys;
}

void DecodeLaterPagesPictures(int dpi) {
    CResourceManager* resources = CResourceManager::Instance();
    if (!resources) return;
    for (const LayoutRow& row : kLayout) {
        if (row.parent != kProgress && row.parent != kCompletion) continue;
        // The result of IsValid is dropped; the call is made only for its effect on the picture.
        if (CImage* image = resources->GetScaledImage(row.image, dpi)) image->IsValid();
    }
}

void LayOutMainWindowControls(const MainWindowControls& controls, int dpi) {
    CResourceManager* resources = CResourceManager::Instance();
    // A row count that differs from the table leaves every control as it is, since rows[i] must
    // pair with kLayout[i].
    if (!resources || controls.rows.size() != sizeof(kLayout) / sizeof(kLayout[0])) return;
    for (size_t i = 0; i < controls.rows.size(); ++i) LayOutRow(kLayout[i], controls.rows[i], resources, dpi);
}

MainWindowControls BuildMainWindowControls(HWND window, ILayerWindow* owner, CLayerControlGroup* root,
                                           int (*nextAutoId)(), int dpi) {
    MainWindowControls controls;
    CResourceManager* resources = CResourceManager::Instance();
    if (!resources) return controls;
    // Slot 0 is the root; slots 1 to 3 are filled by the kPage rows as they are met.
    CLayerControlGroup* pages[4] = {root, nullptr, nullptr, nullptr};
    int pagesBuilt = 0;

    for (const LayoutRow& row : kLayout) {
        CLayerControlBase* control = nullptr;
        switch (row.kind) {
        case kImage: {
            CLayerImageCtrl* picture = new CLayerImageCtrl;
            picture->SetCenterMode();
            control = picture;
            break;
        }
        case kPage: {
            CLayerControlGroup* page = new CLayerControlGroup;
            // Pre-increment, so the first page lands in slot 1, the value of kConfirmation.
            pages[++pagesBuilt] = page;
            control = page;
            break;
        }
        case kButton: {
            CLayerButtonCtrl* button = new CLayerButtonCtrl;
            control = button;
            // The id only picks the member that keeps the button; any other id leaves it reachable
            // through rows alone.
            switch (row.id) {
            case kCmdUninstallNow: controls.uninstallNow = button; break;
            case kCmdFinish: controls.finish = button; break;
            case kCmdMinimize: controls.minimise = button; break;
            case kCmdClose: controls.close = button; break;
            default: break;
            }
            break;
        }
        case kCheckbox: {
            CLayerCheckboxCtrl* box = new CLayerCheckboxCtrl;
            box->SetCheck(1, 0);
            controls.keepData = box;
            control = box;
            break;
        }
        case kBar: {
            InstallProgressBar* bar = new InstallProgressBar;
            bar->SetRange(100, 0);
            bar->SetPos(0, 0);
            controls.progressBar = bar;
            control = bar;
            break;
        }
        case kLabel:
            control = new CLayerLabelCtrl;
            break;
        case kSpinner: {
            CLayerAnimateCtrl* spinner = new CLayerAnimateCtrl;
            controls.spinner = spinner;
            control = spinner;
            break;
        }
        }
        const int id = row.id == kAuto ? nextAutoId() : row.id;
        // The design rect given here is replaced at once by the scaled one that LayOutRow sets.
        control->Create(window, owner, id, row.x, row.y, row.width, row.height, 0);
        LayOutRow(row, control, resources, dpi);
        if (row.text) {
            control->SetTextColor(kWhite, 0);
            control->SetText(row.text, 0);
        }
        if (row.textFormat != -1) control->SetTextFormat(row.textFormat);
        if (row.name) control->SetToolTipText(row.name);
        // A page's row must come before its children's rows, since pages[row.parent] stays null
        // until its kPage row is built.
        pages[row.parent]->AddChild(control);
        controls.rows.push_back(control);
    }

    controls.confirmationPage = pages[1];
    controls.progressPage = pages[2];
    controls.completionPage = pages[3];
    // The two labels of the progress page, in table order.
    for (ILayerControl* child : controls.progressPage->Children()) {
        if (child->GetType() != kLayerLabel) continue;
        CLayerLabelCtrl* label = static_cast<CLayerLabelCtrl*>(child);
        if (!controls.percentLabel)
            controls.percentLabel = label;
        else
            controls.progressText = label;
    }
    // The completion page has one label; were there more, the last one would win.
    for (ILayerControl* child : controls.completionPage->Children())
        if (child->GetType() == kLayerLabel) controls.farewell = static_cast<CLayerLabelCtrl*>(child);
    return controls;
}

// The bar and the label are checked apart: with the bar already at 42 and the label showing "41%",
// a call with 42 redraws only the label's rect and returns false, since moved reports the bar
// alone.
bool ShowProgressStep(const MainWindowControls& controls, ILayerWindow* owner, unsigned int percent) {
    RECT changed = {};
    bool moved = false;
    auto add = [&changed](ILayerControl* control) {
        RECT rect;
        control->GetWindowRect(&rect);
        ::UnionRect(&changed, &changed, &rect);
    };
    if (controls.progressBar && controls.progressBar->GetPos() != percent) {
        controls.progressBar->SetPos(percent, 0);
        add(controls.progressBar);
        moved = true;
    }
    if (controls.percentLabel) {
        wchar_t text[16];
        std::swprintf(text, 16, L"%d%%", static_cast<int>(percent));
        std::wstring shown;
        controls.percentLabel->GetText(shown);
        if (shown != text) {
            controls.percentLabel->SetText(text, 0);
            add(controls.percentLabel);
        }
    }
    // When neither control changed, changed stays empty and nothing is redrawn.
    if (owner && !::IsRectEmpty(&changed)) owner->Redraw(new RECT(changed), 0);
    return moved;
}
