#include "QuillmoorDesign/Views/QuillAX.h"

namespace QuillAX {
namespace {
std::vector<Posted>& log() {
  static std::vector<Posted> entries;
  return entries;
}
}  // namespace

const std::vector<Posted>& posted() { return log(); }
void clearPosted() { log().clear(); }

void post(Notification notification, QWidget* object) { log().push_back({notification, object, {}, 0}); }

void announce(QWidget* object, const QString& text, int priority) {
  log().push_back({Notification::announcementRequested, object, text, priority});
}

void bridge(QWidget* widget, const Element& element) {
  if (!widget) return;
  widget->setAccessibleName(element.isElement ? element.label : QString());
  widget->setAccessibleDescription(element.valueDescription.value_or(QString()));
}

}  // namespace QuillAX
