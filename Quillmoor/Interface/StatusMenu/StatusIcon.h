#pragma once

// The status item's icon: one image per icon state, the words that say the
// same for assistive technologies and the tool tip, and the image helpers
// the status menu reuses.

#include "QuillmoorDesign/Type/QuillBundle.h"

#include <functional>
#include <optional>
#include <string>

#include <QImage>
#include <QSizeF>
#include <QString>

#include "Quillmoor/Arming/ArmingVocabulary.h"
#include "QuillmoorTokens/Color.h"

// An image in points with its backing pixels, as the status strip and the
// menu show it. A template image is drawn in the menu bar's own text colour.
struct StatusImage {
    QImage pixels;  // device pixel ratio set
    QSizeF size;    // points
    bool isTemplate = false;
    QString accessibilityDescription;
};

namespace StatusIcon {

inline constexpr double padding = 2.0;          // points on every side
inline constexpr double itemPointSize = 17.0;   // mark height in the strip
inline constexpr double menuPointSize = 14.0;   // mark height in the menu
inline constexpr double backingScale = 2.0;     // pixels per point of every image made here

inline constexpr QuillColor capsLockColor = Quill::Color::hex(0xB8FF1F);
inline constexpr QuillColor armedColor = Quill::Color::hex(0x3E6CE0);
inline constexpr QuillColor keepingAwakeColor = Quill::Color::hex(0x1E7A3C);

// The halo colour the arming core chose.
QuillColor haloColor(const StatusIconTint& tint);

// The mark source: by default the "quill-mark" resource of the main
// bundle, `pointSize` high; nothing when the bundle has none. Tests point
// it at the built bundle.
extern std::function<std::optional<StatusImage>(double pointSize)> markSource;
std::optional<StatusImage> loadMark(double pointSize);
// A bundle's image resource of that name as a template image; nothing when
// the bundle has no such resource. The mark is a text image (XPM), which
// the platform reads without a vector renderer.
std::optional<StatusImage> loadTemplateImage(const std::string& name, const Quill::Bundle& bundle, double pointSize);

// System-style symbols drawn here ("circle", "circle.fill",
// "exclamationmark.triangle.fill"). `symbolAvailable` lets tests make one
// unavailable; an unavailable symbol yields nothing.
extern std::function<bool(const std::string& name)> symbolAvailable;
std::optional<StatusImage> symbol(const std::string& name, double side, const QString& description = {});

// The input drawn over its own rectangle, then the colour laid on its
// opaque pixels only. Never a template.
std::optional<StatusImage> tintedImage(const std::optional<StatusImage>& input, const QuillColor& color);

// A half-point outline in the halo colour around the mark tinted in `color`.
std::optional<StatusImage> tintedMarkWithHalo(const StatusImage& base, const QuillColor& color, const QuillColor& halo);

// The size of a template image `pointSize` high at the natural aspect of a
// natural size (a height of 1 or less counts as 1).
QSizeF templateImageSize(QSizeF natural, double pointSize);
// An image file read as a template image; nothing when unreadable.
std::optional<StatusImage> templateImage(const std::string& path, double pointSize);

// The words of a state; ", keeping your Mac awake" is added while keeping
// awake unless lid sleep is yet to be restored.
std::string accessibilityText(StatusIconState state, bool keepingAwake);

// Whether the icon says "keeping your Mac awake": the state is not the
// restore warning and something holds the Mac awake with the lid open.
bool keepingAwake(StatusIconState state, bool anyOpenLidHold);

// The icon of a state; nothing when a needed symbol is unavailable.
std::optional<StatusImage> statusItemImage(StatusIconState state, const std::optional<StatusImage>& mark,
                                           const QuillColor& halo, const QString& description);

// The menu bar's raw state number of an icon state (restore pending 0 ...
// disarmed 5; 3, paused, is never produced).
int statusIconStateNumber(StatusIconState state);

}  // namespace StatusIcon
