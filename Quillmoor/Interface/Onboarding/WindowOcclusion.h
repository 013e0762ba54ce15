#pragma once

// Whether a window can be seen (shown and not minimised, or what a test
// says), and a notice whenever that may have changed: the stand-in for the
// window server's occlusion state, which Qt does not report.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace WindowOcclusion {

bool isVisible(QWidget* window);

// Runs `changed` on the main thread after every show, hide, minimise or
// override of `window`, for as long as the token lives.
std::shared_ptr<void> observe(QWidget* window, std::function<void()> changed);

// Tests: covers (false) or uncovers (true) a window; none returns it to Qt's state.
void setOverride(QWidget* window, std::optional<bool> visible);

}  // namespace WindowOcclusion
