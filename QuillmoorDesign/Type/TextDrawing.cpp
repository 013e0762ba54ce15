#include "QuillmoorDesign/Type/TextDrawing.h"
#include "QuillmoorDesign/Type/LineBreaking.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPointer>
#include <QTextLayout>
#include <QThread>

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace Quill::Text {
namespace {

QString joined(const Block& b) {
  QString s;
  for (const auto& r : b.runs) s += r.text;
  return s;
}

QFont withKern(QFont f, double kern) {
  f.setLetterSpacing(QFont::AbsoluteSpacing, kern);
  f.setKerning(true);
  return f;
}

QFont firstFont(const Block& b) { return b.runs.empty() ? QFont() : b.runs.front().font; }

// A line that would end right after a hyphen inside a word ("Wi-" of
// "Wi-Fi") ends before the word instead.
bool endsInsideHyphenatedWord(const QString& text, int end) {
  return end >= 2 && end < text.size() && text[end - 1] == QLatin1Char('-') && text[end - 2].isLetterOrNumber() &&
         text[end].isLetterOrNumber();
}

// Where the last word of the text between `start` and `end` begins; `start`
// when it holds one word only.
int lastWordStart(const QString& text, int start, int end) {
  while (end > start && text[end - 1].isSpace()) --end;
  for (int at = end; at > start; --at) {
    if (text[at - 1].isSpace()) return at;
  }
  return start;
}

// Sets the runs' text and formats on the layout, to be shaped when its lines
// are first made.
void prepare(QTextLayout& layout, const Block& b, const QString& text) {
  QList<QTextLayout::FormatRange> formats;
  int start = 0;
  for (const auto& r : b.runs) {
    QTextCharFormat format;
    format.setFont(withKern(r.font, r.kern));
    format.setForeground(r.color.toQColor());
    const int length = static_cast<int>(std::min<qsizetype>(r.text.size(), text.size() - start));
    if (length > 0) formats.append({start, length, format});
    start += static_cast<int>(r.text.size());
  }
  layout.setText(text);
  layout.setFont(withKern(firstFont(b), b.runs.empty() ? 0 : b.runs.front().kern));
  layout.setFormats(formats);
  QTextOption option;
  option.setWrapMode(b.wraps ? QTextOption::WordWrap : QTextOption::NoWrap);
  layout.setTextOption(option);
}

// Breaks a prepared layout's lines at the width (unbounded when <= 0) as
// breakLines() breaks them.
void breakInto(QTextLayout& layout, const Block& b, double width) {
  const double lh = lineHeight(b);
  breakLines(layout, b.wraps ? width : 0, b.alignment == TextAlignment::center, [lh](QTextLine& line, int index) {
    // Centre the font's own box in the fixed line.
    const double pad = (lh - (line.ascent() + line.descent())) / 2;
    line.setPosition(QPointF(0, index * lh + pad));
  });
}

// What a layout found: the size and each line's start and length in the text.
struct LaidOut {
  QSizeF size;
  std::vector<std::pair<int, int>> lines;
};

// Shaping is most of what measuring and drawing cost, and layouts ask for
// the same text at the same width many times over (size hints, heights for
// widths, the truncation check before drawing), as a window's every paint
// draws the same texts again (a window shown again after it was closed
// paints all of them). Only what a layout depends on counts: the runs' text,
// font and kern, wrapping, alignment (a centred block breaks its lines
// otherwise), the line height and the width a wrapping block is laid out at;
// colour counts for what is drawn, not for what is measured.
// The fonts' files can change only when the font database does, which
// empties the caches.
template <class Value, bool byColour>
class LayoutCache {
 public:
  explicit LayoutCache(int limit) : limit_(limit) {}

  std::optional<Value> find(const Block& b, double width) {
    std::lock_guard lock(mutex_);
    follow();
    const auto it = entries_.find(hash(b, width));
    if (it == entries_.end()) return std::nullopt;
    for (const Entry& e : it->second)
      if (e.width == width && same(e.block, b)) return e.value;
    return std::nullopt;
  }

  void keep(const Block& b, double width, const Value& value) {
    std::lock_guard lock(mutex_);
    follow();
    if (!app_) return;  // without an application nothing would empty it
    if (++count_ > limit_) {
      entries_.clear();
      count_ = 1;
    }
    Block key;
    key.wraps = b.wraps;
    key.alignment = b.alignment;
    key.lineHeight = b.lineHeight;
    for (const Run& r : b.runs) key.runs.push_back(Run{r.text, r.font, byColour ? r.color : QuillColor{}, r.kern});
    entries_[hash(b, width)].push_back(Entry{std::move(key), width, value});
  }

 private:
  struct Entry {
    Block block;
    double width;
    Value value;
  };

  static std::size_t hash(const Block& b, double width) {
    std::size_t h = std::hash<double>{}(width) ^ (b.wraps ? 0x9e3779b9u : 0);
    for (const Run& r : b.runs) h = h * 31 + qHash(r.text);
    return h;
  }

  static bool same(const Block& kept, const Block& b) {
    if (kept.wraps != b.wraps || kept.alignment != b.alignment || kept.lineHeight != b.lineHeight || kept.runs.size() != b.runs.size()) return false;
    for (std::size_t i = 0; i < b.runs.size(); ++i) {
      const Run &k = kept.runs[i], &r = b.runs[i];
      if (k.kern != r.kern || k.text != r.text || k.font != r.font || (byColour && !(k.color == r.color))) return false;
    }
    return true;
  }

  // Keeps to the running application and empties on its font database's changes.
  void follow() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (app == app_.data() && (app || !connected_)) return;
    entries_.clear();
    count_ = 0;
    app_ = app;
    connected_ = app != nullptr;
    if (app)
      QObject::connect(app, &QGuiApplication::fontDatabaseChanged, app, [this] {
        std::lock_guard lock(mutex_);
        entries_.clear();
        count_ = 0;
      });
  }

  const int limit_;
  std::mutex mutex_;
  std::unordered_map<std::size_t, std::vector<Entry>> entries_;
  int count_ = 0;
  QPointer<QGuiApplication> app_;
  bool connected_ = false;
};

LayoutCache<LaidOut, false>& measureCache() {
  static auto* cache = new LayoutCache<LaidOut, false>(4096);  // outlives every static that measures on its way out
  return *cache;
}

// A text shaped once, its lines broken again for each width asked for
// (breaking shaped text costs a small part of shaping it), and the width its
// lines are broken at now.
struct Shaped {
  QTextLayout layout;
  std::optional<double> brokenAt;
};

// The shaped texts, with their colours, as measured and drawn. Kept for the
// application's thread only: a layout is not to be used on two threads at
// once.
LayoutCache<std::shared_ptr<Shaped>, true>* shapedCache() {
  static auto* cache = new LayoutCache<std::shared_ptr<Shaped>, true>(1024);
  const auto* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread() ? cache : nullptr;
}

// The block shaped (kept from before when it can be) with its lines broken at
// the width.
std::shared_ptr<Shaped> shapedAt(const Block& b, double laidOutAt) {
  auto* kept = shapedCache();
  std::shared_ptr<Shaped> shaped;
  if (auto found = kept ? kept->find(b, 0) : std::nullopt) shaped = *found;
  if (!shaped) {
    shaped = std::make_shared<Shaped>();
    shaped->layout.setCacheEnabled(true);
    prepare(shaped->layout, b, joined(b));
    if (kept) kept->keep(b, 0, shaped);
  }
  if (shaped->brokenAt != laidOutAt) {
    breakInto(shaped->layout, b, laidOutAt);
    shaped->brokenAt = laidOutAt;
  }
  return shaped;
}

LaidOut laidOut(const Block& b, double width) {
  // The width matters only to a wrapping block: others lay out on one unbounded line.
  const double laidOutAt = b.wraps && width > 0 ? width : 0;
  if (auto kept = measureCache().find(b, laidOutAt)) return std::move(*kept);
  const auto shaped = shapedAt(b, laidOutAt);
  const QTextLayout& layout = shaped->layout;
  LaidOut out;
  double w = 0;
  for (int i = 0; i < layout.lineCount(); ++i) {
    const QTextLine line = layout.lineAt(i);
    w = std::max(w, line.naturalTextWidth());
    out.lines.emplace_back(line.textStart(), line.textLength());
  }
  const int lines = std::max(layout.lineCount(), 1);
  out.size = QSizeF(w, lines * lineHeight(b));
  measureCache().keep(b, laidOutAt, out);
  return out;
}

}  // namespace

void breakLines(QTextLayout& layout, double width, bool centred, const std::function<void(QTextLine&, int)>& place) {
  const QString text = layout.text();
  const bool wrapping = width > 0;
  // The line that ends early, and where: none on the first pass.
  int shortLine = -1;
  double shortWidth = 0;
  int plainLines = 0;
  for (int pass = 0;; ++pass) {
    // A layout that keeps its glyphs and was laid out before is only broken
    // again: beginning its layout would shape it anew.
    if (layout.cacheEnabled() && layout.lineCount() > 0) layout.clearLayout();
    else layout.beginLayout();
    for (int index = 0;; ++index) {
      QTextLine line = layout.createLine();
      if (!line.isValid()) break;
      line.setLineWidth(!wrapping ? 1e7 : index == shortLine ? shortWidth : width);
      if (wrapping && endsInsideHyphenatedWord(text, line.textStart() + line.textLength())) {
        const int word = lastWordStart(text, line.textStart(), line.textStart() + line.textLength());
        if (word > line.textStart()) line.setLineWidth(line.cursorToX(word));
      }
      place(line, index);
    }
    layout.endLayout();
    if (pass == 1 && layout.lineCount() > plainLines) {
      // The word moved down did not fit beside the last one: as it was.
      shortLine = -1;
      continue;
    }
    if (pass > 0 || !wrapping || !centred || layout.lineCount() < 2) return;
    const QTextLine last = layout.lineAt(layout.lineCount() - 1), before = layout.lineAt(layout.lineCount() - 2);
    if (lastWordStart(text, last.textStart(), last.textStart() + last.textLength()) != last.textStart()) return;
    const int word = lastWordStart(text, before.textStart(), before.textStart() + before.textLength());
    if (word <= before.textStart()) return;
    plainLines = layout.lineCount();
    shortLine = layout.lineCount() - 2;
    shortWidth = before.cursorToX(word);
  }
}

Run run(const TextStyle& style, const QString& text, std::optional<QuillColor> color) {
  return Run{text, style.font(), color.value_or(style.color), style.kern()};
}

double lineHeight(const Block& b) {
  if (b.lineHeight) return *b.lineHeight;
  const QFontMetricsF m(firstFont(b));
  return std::ceil(m.ascent() + m.descent() + m.leading());
}

QSizeF measure(const Block& b, double width) { return laidOut(b, width).size; }

std::vector<QString> lineTexts(const Block& b, double width) {
  const QString text = joined(b);
  std::vector<QString> lines;
  for (const auto& [start, length] : laidOut(b, width).lines) lines.push_back(text.mid(start, length).trimmed());
  return lines;
}

QString displayedText(const Block& b, double width) {
  const QString text = joined(b);
  if (b.wraps || width <= 0 || measure(b).width() <= width + 0.01) return text;
  // Cut characters off the end until the text with its ellipsis fits.
  Block probe = b;
  for (qsizetype keep = text.size() - 1; keep >= 0; --keep) {
    QString cut = text.left(keep) + QChar(0x2026);
    probe.runs.clear();
    qsizetype used = 0;
    for (const auto& r : b.runs) {
      const qsizetype take = std::clamp<qsizetype>(keep - used, 0, r.text.size());
      Run piece = r;
      piece.text = r.text.left(take);
      used += r.text.size();
      if (!piece.text.isEmpty()) probe.runs.push_back(piece);
    }
    Run ellipsis = probe.runs.empty() ? b.runs.front() : probe.runs.back();
    ellipsis.text = QString(QChar(0x2026));
    probe.runs.push_back(ellipsis);
    if (measure(probe).width() <= width + 0.01 || keep == 0) return cut;
  }
  return text;
}

void draw(QPainter& painter, const Block& b, const QRectF& rect) {
  if (b.runs.empty()) return;
  Block shown = b;
  const QString full = joined(b);
  const QString text = displayedText(b, rect.width());
  if (text != full) {
    // Truncated: keep the runs up to the cut, the ellipsis in the last run's colours.
    shown.runs.clear();
    const qsizetype keep = text.size() - 1;
    qsizetype used = 0;
    for (const auto& r : b.runs) {
      Run piece = r;
      piece.text = r.text.left(std::clamp<qsizetype>(keep - used, 0, r.text.size()));
      used += r.text.size();
      if (!piece.text.isEmpty()) shown.runs.push_back(piece);
    }
    Run ellipsis = shown.runs.empty() ? b.runs.front() : shown.runs.back();
    ellipsis.text = QString(QChar(0x2026));
    shown.runs.push_back(ellipsis);
  }
  const auto shaped = shapedAt(shown, shown.wraps && rect.width() > 0 ? rect.width() : 0);
  const QTextLayout& layout = shaped->layout;
  painter.save();
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  for (int i = 0; i < layout.lineCount(); ++i) {
    QTextLine line = layout.lineAt(i);
    double x = 0;
    const double free = rect.width() - line.naturalTextWidth();
    if (b.alignment == TextAlignment::right) x = free;
    else if (b.alignment == TextAlignment::center) x = std::floor(free / 2);
    line.draw(&painter, rect.topLeft() + QPointF(x, 0));
  }
  painter.restore();
}

}  // namespace Quill::Text
