#pragma once

// Where wrapped lines break, shared by every text the design system lays out.

#include <QTextLayout>

#include <functional>

namespace Quill::Text {

// Lays out a wrapping text's lines at the width (one unbounded line when
// <= 0) where a person would break them: never inside a hyphenated word
// ("Wi-Fi"), and a centred text (a title) does not leave one word alone on
// its last line when the line before can give it another. `place`
// positions each line as it is made.
void breakLines(QTextLayout& layout, double width, bool centred, const std::function<void(QTextLine&, int index)>& place);

}  // namespace Quill::Text
