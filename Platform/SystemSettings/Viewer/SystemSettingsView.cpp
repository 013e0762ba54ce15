/*
 * Paints the System Settings window and turns clicks and drops into changes of the simulated
 * machine. refresh() rebuilds the title and rows from the current state, layoutRows() places the
 * switches and the drop target, and painting and hit testing share those rectangles. After a flip
 * or a drop the state is read again rather than assumed, so a change that was refused shows as an
 * unchanged switch. Changes made elsewhere appear only once refresh() is called.
 */
#include "Platform/SystemSettings/Viewer/SystemSettingsView.h"

#include "Platform/Bluetooth/Bluetooth.h"
#include "Platform/CoreLocation/CoreLocation.h"
#include "Platform/ServiceManagement/LoginItems.h"
#include "Platform/ServiceManagement/ServiceManagement.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

namespace {

constexpr double sidebarWidth = 180;
constexpr double rowHeight = 44;
const QColor background(0x1E, 0x1E, 0x20);
const QColor sidebar(0x2A, 0x2A, 0x2D);
const QColor plate(0x32, 0x32, 0x36);
const QColor textColor(0xEC, 0xEC, 0xEE);
const QColor dimText(0x9A, 0x9A, 0xA0);
const QColor accent(0x2F, 0x7C, 0xF6);

const char* const sidebarItems[] = {"Wi-Fi", "Bluetooth", "Network", "General", "Privacy & Security", "Login Items", "Notifications"};

// refresh(), layoutRows(), sidebarSelection() and paintEvent() compare these exact strings to
// choose what a pane contains, so a title changed here must change there too.
std::string titleFor(const std::string& pane, const std::string& anchor) {
    if (pane == SystemSettings::securityPane) {
        if (anchor == "Privacy_Accessibility") return "Accessibility";
        if (anchor == "Privacy_LocationServices") return "Location Services";
        if (anchor == "Privacy_Bluetooth") return "Bluetooth";
        return "Privacy & Security";
    }
    if (pane == SystemSettings::loginItemsPane) return "Login Items";
    if (pane == "com.apple.Notifications-Settings.extension") return "Notifications";
    return "General";
}

// Accessibility, Location Services and Bluetooth are reached here through the security pane, so
// they light up "Privacy & Security", even though the sidebar has a "Bluetooth" item of its own.
const char* sidebarSelection(const std::string& title) {
    if (title == "Login Items") return "Login Items";
    if (title == "Notifications") return "Notifications";
    if (title == "General") return "General";
    return "Privacy & Security";
}

// Takes the first local file among the URLs, and only then plain text that starts with a slash.
// Further files in the same drag are ignored.
std::optional<std::string> droppedPath(const QMimeData* mime) {
    if (!mime) return std::nullopt;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) return url.toLocalFile().toStdString();
    if (mime->hasText()) {
        const QString text = mime->text().trimmed();
        if (text.startsWith('/')) return text.toStdString();
    }
    return std::nullopt;
}

}  // namespace

SystemSettingsView::SystemSettingsView(QWidget* parent) : QWidget(parent) {
    // Without this Qt delivers no drag or drop events to the widget.
    setAcceptDrops(true);
    setMinimumSize(500, 360);
    resize(int(SystemSettings::defaultBounds.width), int(SystemSettings::defaultBounds.height));
    setWindowTitle("System Settings");
    refresh();
}

void SystemSettingsView::refresh() {
    const auto now = SystemSettings::shown();
    // While System Settings is not shown, both texts are empty and the title falls back to
    // "General", which has no rows.
    pane_ = now ? now->pane : "";
    anchor_ = now ? now->anchor : "";
    title_ = titleFor(pane_, anchor_);
    rows_.clear();
    if (title_ == "Accessibility") {
        for (const auto& app : SystemSettings::accessibilityList()) {
            const std::string id = app.bundleIdentifier;
            // The identifier is captured by value because `app` is gone by the time the switch is
            // clicked.
            rows_.push_back({app.name, id, app.enabled, [id](bool on) { SystemSettings::setAccessibility(id, on); }, {}});
        }
    } else if (title_ == "Location Services") {
        const int status = static_cast<int>(CoreLocation::authorizationStatus());
        // 0 reads as not asked and 3 as allowed; any other value reads as not allowed. The switch
        // writes 3 or 2, so a flip never returns to the unasked state.
        rows_.push_back({"Quillmoor", status == 0 ? "Not asked yet" : status == 3 ? "Allowed" : "Not allowed", status == 3,
                         [](bool on) { CoreLocation::setAuthorizationStatus(on ? 3 : 2); }, {}});
    } else if (title_ == "Bluetooth") {
        const int value = static_cast<int>(CoreBluetooth::authorization());
        rows_.push_back({"Quillmoor", value == 0 ? "Not asked yet" : value == 3 ? "Allowed" : "Not allowed", value == 3,
                         [](bool on) { CoreBluetooth::setAuthorization(on ? 3 : 2); }, {}});
    } else if (title_ == "Login Items") {
        for (const auto& job : Launchd::jobs()) {
            const std::string label = job.label;
            rows_.push_back({label, job.approved ? "Allowed in the background" : "Needs your approval", job.approved,
                             [label](bool on) {
                                 // Only approval is passed on. Flipping an approved job off
                                 // changes nothing, and the refresh that follows paints it on
                                 // again.
                                 if (on) Launchd::approve(label);
                             },
                             {}});
        }
        // These rows have no flip function, so flipRow() ignores clicks on their switches.
        for (const auto& item : ServiceManagement::loginItems())
            rows_.push_back({item.stem().string(), "Opens at login", true, nullptr, {}});
    }
    layoutRows();
    update();
}

// Rows are stacked from y = 104, with each switch centred in its row: (44 - 24) / 2 = 10 puts the
// first at 114 and the second at 158. With two rows the drop target starts at 192 + 12 = 204. On
// other panes the target is an empty rectangle, which the drag handlers and the painting take as
// no target.
void SystemSettingsView::layoutRows() {
    const double left = sidebarWidth + 24;
    const double right = width() - 24;
    double y = 104;
    for (auto& row : rows_) {
        row.switchRect = QRectF(right - 50, y + (rowHeight - 24) / 2, 40, 24);
        y += rowHeight;
    }
    dropTarget_ = title_ == "Accessibility" ? QRectF(left, y + 12, right - left, 72) : QRectF();
}

void SystemSettingsView::flipRow(size_t index) {
    if (index >= rows_.size() || !rows_[index].flip) return;
    rows_[index].flip(!rows_[index].on);
    // Rebuilds rows_, so references and indexes into it must not be used after this call.
    refresh();
}

void SystemSettingsView::paintEvent(QPaintEvent*) {
    // Repeated at each paint because the right edge depends on the width, which may have changed
    // since the last refresh. Clicks then meet the switches where they were drawn.
    layoutRows();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), background);
    p.fillRect(QRectF(0, 0, sidebarWidth, height()), sidebar);
    // Window buttons.
    const QColor lights[] = {QColor(0xFF, 0x5F, 0x57), QColor(0xFE, 0xBC, 0x2E), QColor(0x28, 0xC8, 0x40)};
    // Painted only: mousePressEvent() tests the row switches and nothing else.
    for (int i = 0; i < 3; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(lights[i]);
        p.drawEllipse(QPointF(20 + i * 20, 20), 6, 6);
    }
    QFont font = p.font();
    font.setPixelSize(13);
    p.setFont(font);
    const char* selected = sidebarSelection(title_);
    double y = 52;
    for (const char* item : sidebarItems) {
        const QRectF r(10, y, sidebarWidth - 20, 28);
        if (std::string(item) == selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(accent);
            p.drawRoundedRect(r, 6, 6);
        }
        p.setPen(textColor);
        p.drawText(r.adjusted(10, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, item);
        y += 32;
    }
    const double left = sidebarWidth + 24;
    QFont titleFont = font;
    titleFont.setPixelSize(20);
    titleFont.setBold(true);
    p.setFont(titleFont);
    p.setPen(textColor);
    p.drawText(QRectF(left, 40, width() - left - 24, 40), Qt::AlignVCenter | Qt::AlignLeft, QString::fromStdString(title_));
    p.setFont(font);
    if (!rows_.empty()) {
        p.setPen(Qt::NoPen);
        p.setBrush(plate);
        // Leaves four pixels above and below the rows: with two rows the plate spans 100 to 196
        // and the rows 104 to 192.
        p.drawRoundedRect(QRectF(left, 100, width() - left - 24, rows_.size() * rowHeight + 8), 10, 10);
    }
    for (const auto& row : rows_) {
        // Subtracting 10 undoes the centring in layoutRows() and gives the row's top. The 10 and
        // the 44 both follow from rowHeight and have to change with it.
        const QRectF r(left + 14, row.switchRect.top() - 10, row.switchRect.left() - left - 28, 44);
        p.setPen(textColor);
        p.drawText(QRectF(r.left(), r.top() + 2, r.width(), 22), Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(row.title));
        p.setPen(dimText);
        QFont small = font;
        small.setPixelSize(11);
        p.setFont(small);
        p.drawText(QRectF(r.left(), r.top() + 22, r.width(), 16), Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(row.detail));
        p.setFont(font);
        p.setPen(Qt::NoPen);
        p.setBrush(row.on ? accent : QColor(0x55, 0x55, 0x5A));
        p.drawRoundedRect(row.switchRect, 12, 12);
        p.setBrush(Qt::white);
        // The knob has radius 10 and its centre lies 12 from the end of the track, which leaves a
        // two-pixel rim.
        const double knobX = row.on ? row.switchRect.right() - 12 : row.switchRect.left() + 12;
        p.drawEllipse(QPointF(knobX, row.switchRect.center().y()), 10, 10);
    }
    if (!dropTarget_.isEmpty()) {
        QPen dashed(dropHover_ ? accent : dimText, 1.5, Qt::DashLine);
        p.setPen(dashed);
        p.setBrush(dropHover_ ? QColor(0x2F, 0x7C, 0xF6, 40) : Qt::transparent);
        p.drawRoundedRect(dropTarget_, 10, 10);
        p.setPen(dimText);
        p.drawText(dropTarget_, Qt::AlignCenter,
                   rows_.empty() ? "No applications yet. Drop an application here to allow it."
                                 : "Drop an application here to allow it.");
    }
    if (title_ == "General" || title_ == "Privacy & Security" || title_ == "Notifications") {
        p.setPen(dimText);
        p.drawText(QRectF(left, 100, width() - left - 24, 40), Qt::AlignLeft | Qt::AlignTop,
                   "Nothing on this pane concerns the simulated Mac's grants.");
    }
}

void SystemSettingsView::mousePressEvent(QMouseEvent* event) {
    // The clickable area reaches four pixels beyond the switch on each side. The loop must end
    // after a flip, since the rows have been rebuilt.
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].switchRect.adjusted(-4, -4, 4, 4).contains(event->position())) {
            flipRow(i);
            return;
        }
    QWidget::mousePressEvent(event);
}

void SystemSettingsView::dragEnterEvent(QDragEnterEvent* event) {
    // Accepting here is what makes Qt send the later move and drop events. The position is not
    // tested yet, so a drag may enter anywhere and then move to the target.
    if (!dropTarget_.isEmpty() && droppedPath(event->mimeData())) event->acceptProposedAction();
}

void SystemSettingsView::dragMoveEvent(QDragMoveEvent* event) {
    const bool over = dropTarget_.contains(event->position()) && droppedPath(event->mimeData());
    // Repaints only when the highlight changes, not at each mouse move.
    if (over != dropHover_) {
        dropHover_ = over;
        update();
    }
    if (over) event->acceptProposedAction();
    else event->ignore();
}

void SystemSettingsView::dragLeaveEvent(QDragLeaveEvent*) {
    dropHover_ = false;
    update();
}

bool SystemSettingsView::dropAt(const QMimeData* mime, QPointF position) {
    // Qt sends no leave event after a drop, so the highlight is cleared here.
    dropHover_ = false;
    const auto path = droppedPath(mime);
    // The order matters: drop() runs only for a usable path released on the target, so a miss
    // leaves the last drop's record alone. An application already allowed counts as taken.
    const bool taken = path && dropTarget_.contains(position) && SystemSettings::drop(*path) != Sim::Control::Result::invalid;
    refresh();
    return taken;
}

void SystemSettingsView::dropEvent(QDropEvent* event) {
    if (dropAt(event->mimeData(), event->position())) {
        // Reports a copy, so that a source offering a move does not remove the application's
        // original.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// Fractions are cut off, not rounded: 240.7 becomes 240.
QRect systemSettingsGeometry(const SystemSettings::Shown& shown) {
    return QRect(int(shown.bounds.x), int(shown.bounds.y), int(shown.bounds.width), int(shown.bounds.height));
}
