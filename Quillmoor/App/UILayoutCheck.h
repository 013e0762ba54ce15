#pragma once

// What a window's layout gets wrong, as a person would see it: a text cut
// off (a wrapping label shorter than its lines, a one-line label or a
// button title that does not fit), and a label or control clipped by the
// views around it outside any scrolling area. The UI probe of the
// end-to-end tests writes these, one line per fault.

#include <string>
#include <vector>

class QWidget;

namespace UILayoutCheck {

// One line per fault: "<kind> <class> '<text>' <x> <y> <w> <h>" in window coordinates.
std::vector<std::string> faults(const QWidget* window);

}  // namespace UILayoutCheck
