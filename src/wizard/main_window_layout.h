// The main window's controls, built from one table in the order they are
// added: the full-size background first, then the three page groups (each
// covering the whole window) with their contents, then the minimise and close
// buttons above every page. Every page is visible when built; the window
// chooses the page it shows.
//
// The table is in design pixels (96 DPI). The controls are laid out at the
// window's scale: each rectangle edge by edge, each font at its scaled
// size, each picture at its size there (display_scale.h); laying them out
// again at another scale takes every position, font and picture from the
// same rows.
#pragma once

#include <windows.h>

#include <vector>

class CLayerAnimateCtrl;
class CLayerButtonCtrl;
class CLayerCheckboxCtrl;
class CLayerControlBase;
class CLayerControlGroup;
class CLayerLabelCtrl;
class ILayerWindow;
class InstallProgressBar;

// Command ids of the main window's controls.
enum MainWindowCommand : int {
    kCmdUninstallNow = 1003,  // "立即卸载", confirmation page
    kCmdClose = 1004,
    kCmdMinimize = 1007,
    kCmdFinish = 1012,        // "卸载完成", completion page
};

const int kMainWindowWidth = 450;
const int kMainWindowHeight = 491;

// The controls the window drives after building them (owned by the tree).
struct MainWindowControls {
    CLayerButtonCtrl* close = nullptr;
    CLayerButtonCtrl* minimise = nullptr;
    CLayerButtonCtrl* uninstallNow = nullptr;  // "立即卸载"
    CLayerButtonCtrl* finish = nullptr;        // "卸载完成"
    CLayerCheckboxCtrl* keepData = nullptr;
    CLayerControlGroup* confirmationPage = nullptr;
    CLayerControlGroup* progressPage = nullptr;
    InstallProgressBar* progressBar = nullptr;
    CLayerLabelCtrl* percentLabel = nullptr;
    CLayerLabelCtrl* progressText = nullptr;
    CLayerAnimateCtrl* spinner = nullptr;
    CLayerControlGroup* completionPage = nullptr;
    CLayerLabelCtrl* farewell = nullptr;  // "期待下次再会~"
    // Every control, one per row of the table, in its order.
    std::vector<CLayerControlBase*> rows;
};

// Builds the table's controls into root (the root view, or a group standing
// for the window), laid out at dpi; controls without a fixed id take
// theirs from nextAutoId (the window class's counter).
MainWindowControls BuildMainWindowControls(HWND window, ILayerWindow* owner, CLayerControlGroup* root,
                                           int (*nextAutoId)(), int dpi);
// Lays the built controls out again at dpi (their state stays).
void LayOutMainWindowControls(const MainWindowControls& controls, int dpi);

// The resource keys of the pictures the window's first frame shows (the
// background, the title bar's and the confirmation page's).
std::vector<int> MainWindowFirstPagePictures();

// Decodes the pictures of the progress and completion pages at dpi, which
// the window builds hidden: done while the confirmation page is read, the
// decoding neither holds back the first frame nor adds to the memory the
// run needs at its height.
void DecodeLaterPagesPictures(int dpi);

// One step of the progress page: the bar at percent and the label
// "<percent>%", then one redraw request for the union of what changed (one
// composition per step, not one per control).
// True when the bar moved.
bool ShowProgressStep(const MainWindowControls& controls, ILayerWindow* owner, unsigned int percent);
