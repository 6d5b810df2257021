// Placement of a top-level native window in desktop pixels (the pixels monitors are
// reported in), its top-most state and bringing it to the foreground. GUI thread only;
// the widget must be a top-level window. Each call returns false for a null widget.
#pragma once

#include <cstdint>

class QWidget;

namespace Zelmora {
namespace Os {

// Desktop pixels; right and bottom lie just outside the rectangle.
struct PlacementRect {
	int32_t left = 0;
	int32_t top = 0;
	int32_t right = 0;
	int32_t bottom = 0;
};

enum ShowCommand {
	SW_HIDE = 0,
	SW_SHOWNORMAL = 1,
	SW_SHOWMINIMIZED = 2,
	SW_SHOWMAXIMIZED = 3,
};

struct WindowPlacement {
	int showCmd = SW_HIDE;
	PlacementRect normalPosition;
};

// The window's normal rectangle and how it is shown. Creates the native window when it
// has none yet.
bool getWindowPlacement(QWidget* window, WindowPlacement& placement);
// Moves the window's normal rectangle and shows it as showCmd says.
bool setWindowPlacement(QWidget* window, const WindowPlacement& placement);
// Keeps the window above all others (true) or lets others cover it again (false); the
// window is shown either way.
bool setTopMost(QWidget* window, bool topMost);
// Shows the window normally, raises it and gives it the input focus.
bool bringToForeground(QWidget* window);

}  // namespace Os
}  // namespace Zelmora
