// The window system's side of WindowPlacement.cpp.
#pragma once

#include <QRect>

class QWidget;

namespace Zelmora {
namespace Os {
namespace detail {

// The window's frame-less geometry in desktop (native) pixels.
QRect nativeGeometry(QWidget* window);
void setNativeGeometry(QWidget* window, const QRect& native);
void setStaysOnTop(QWidget* window, bool on);
void activate(QWidget* window);

}  // namespace detail
}  // namespace Os
}  // namespace Zelmora
