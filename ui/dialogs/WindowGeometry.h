// SPDX-License-Identifier: GPL-3.0-or-later
// Every window opens within its screen's available area (what the panels leave of it), at any
// scale: a window keeps its designed size and place where they fit there, frame and all, and
// where they do not it is narrowed or lowered to the area (never below its minimum size) and
// moved onto it. The rule is a function of geometry alone; the windows apply it as they show.
#pragma once

#include <QDialog>
#include <QMargins>
#include <QRect>
#include <QSize>

class QShowEvent;
class QWidget;

namespace ui::dialogs {

// The inside geometry a window gets: wanted (its inside, as Qt would show it) where it fits
// with its frame in available; else each side too long for the area is shortened to what the
// area leaves beside the frame, at least to minimum, around the same centre, and the window is
// moved onto the area. A window larger than the area even so has its top left corner, title
// bar and all, at the area's top left.
[[nodiscard]] QRect FittedWindowGeometry(const QRect& wanted, const QSize& minimum,
                                         const QMargins& frame, const QRect& available);

// The frame the window system draws around window: its own once it has one, else that of the
// window it belongs to, else a title bar and borders as the style draws them.
[[nodiscard]] QMargins ExpectedFrameMargins(const QWidget& window);

// Fits a top-level window, shown or about to be shown, to its screen's available area.
void FitWindowToScreen(QWidget& window);

// A dialog that fits itself to its screen each time it is shown, once Qt has placed it over
// the window it belongs to.
class ScreenFittedDialog : public QDialog {
public:
    using QDialog::QDialog;

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace ui::dialogs
