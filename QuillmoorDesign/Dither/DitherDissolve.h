#pragma once

// Shows or hides a whole view through a stepped ordered-dither mask of 3-pt
// cells (six frames of 0.06 s); a 0.15 s fade under reduce motion. The
// completion runs exactly once: after the end state is reached, or on the
// next turn of the event loop when the view is freed before that.

#include "QuillmoorDesign/Views/QuillView.h"

#include <QImage>

#include <functional>
#include <vector>

namespace DitherDissolve {

void reveal(QuillView* view, std::function<void()> completion = nullptr);
void hide(QuillView* view, std::function<void()> completion = nullptr);

// The mask frames for a view of that size, in playing order.
std::vector<QImage> frames(QSizeF size, bool reveal);

}  // namespace DitherDissolve
