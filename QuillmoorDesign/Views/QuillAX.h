#pragma once

// The recording accessibility model: every control reports its role, label,
// value and notifications here, tests read them back, and the label and value
// description are bridged to Qt's own accessibility names.

#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace QuillAX {

enum class Role { none, group, staticText, image, radioGroup, radioButton, checkBox, slider, button, popUpButton,
                  valueIndicator, textField };
enum class Subrole { none, switch_, searchField };

// A value is a text or a number (absent: no value).
using Value = std::variant<std::monostate, QString, double>;

struct Element {
  bool isElement = false;
  Role role = Role::none;
  Subrole subrole = Subrole::none;
  QString label;
  Value value;
  std::optional<QString> valueDescription;
  // What the element does, read after the label (a tool tip's text).
  std::optional<QString> help;
  // A chosen item among its peers (a picked chip).
  bool selected = false;
  bool enabled = true;
  // Children that are not widgets (a segmented control's radios).
  std::vector<std::function<Element()>> children;
  std::function<QRectF()> screenFrame;
  std::function<bool()> press;
};

enum class Notification { valueChanged, titleChanged, announcementRequested, focusedElementChanged, layoutChanged };

struct Posted {
  Notification notification;
  QPointer<QWidget> object;
  QString announcement;  // announcements only
  int priority = 0;      // announcements only: 50 medium, 90 high
};

// Notifications are kept only while a Recording lives (a test reads them
// back), and then only the newest `limit`: nothing grows with use.
class Recording {
 public:
  explicit Recording(std::size_t limit = 256);
  ~Recording();
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;
};

// The notifications kept since the recording started, oldest first.
const std::vector<Posted>& posted();
void clearPosted();
void post(Notification notification, QWidget* object);
void announce(QWidget* object, const QString& text, int priority);

// Mirrors an element's label and value description onto the widget's Qt names.
void bridge(QWidget* widget, const Element& element);

}  // namespace QuillAX
