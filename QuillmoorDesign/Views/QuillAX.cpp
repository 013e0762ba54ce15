/*
 * Keeps accessibility notifications in one process-wide list while a Recording lives. Its
 * constructor empties the list and sets a limit, post() and announce() both go through keep(), and
 * the destructor puts the limit back to 0, at which keep() drops what it is given.
 */
#include "QuillmoorDesign/Views/QuillAX.h"

#include <algorithm>

namespace QuillAX {
namespace {
struct Record {
  std::vector<Posted> entries;
  std::size_t limit = 0;  // 0: not recording
};
Record& record() {
  static Record r;
  return r;
}
void keep(Posted entry) {
  Record& r = record();
  if (r.limit == 0) return;
  // Makes room for the newcomer: with 4 entries and a limit of 4 it erases 4 - 4 + 1 = 1 from the
  // front.
  if (r.entries.size() >= r.limit) r.entries.erase(r.entries.begin(), r.entries.begin() + (r.entries.size() - r.limit + 1));
  r.entries.push_back(std::move(entry));
}
}  // namespace

Recording::Recording(std::size_t limit) {
  record().entries.clear();
  // At least 1, because 0 means not recording.
  record().limit = std::max<std::size_t>(limit, 1);
}

Recording::~Recording() {
  record().limit = 0;
  record().entries.clear();
  record().entries.shrink_to_fit();
}

const std::vector<Posted>& posted() { return record().entries; }
void clearPosted() { record().entries.clear(); }

void post(Notification notification, QWidget* object) { keep({notification, object, {}, 0}); }

void announce(QWidget* object, const QString& text, int priority) {
  keep({Notification::announcementRequested, object, text, priority});
}

void bridge(QWidget* widget, const Element& element) {
  if (!widget) return;
  widget->setAccessibleName(element.isElement ? element.label : QString());
  widget->setAccessibleDescription(element.valueDescription.value_or(QString()));
}

}  // namespace QuillAX
