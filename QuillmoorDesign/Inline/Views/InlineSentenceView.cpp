/*
 * Lays out a sentence of text and live tokens in wrapped lines and keeps the tokens in step with
 * the sentence's values. A value change arrives in valuesChanged, which syncs the list tokens,
 * refreshes the rest and marks the layout stale; the next layout or draw runs buildRuns and
 * measure, which place the tokens and store the words to paint. A token that holds the sentence
 * freezes the layout in frozen_, and release drops it and blends from the old places to the new
 * ones through reflow_. Lists stay unsynced while frozen, so release has to sync them. A coach
 * tip, living in another widget, follows one of the tokens until it is dismissed.
 */
#include "QuillmoorDesign/Inline/Views/InlineSentenceView.h"

#include "QuillmoorDesign/Type/TextDrawing.h"
#include "QuillmoorTokens/QuillAccessibility.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollArea>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

// Runs a closure for chosen events of one object (or of the whole
// application) and lets every event pass on.
class EventTap final : public QObject {
 public:
  EventTap(QObject* target, std::function<bool(QEvent*)> wants, std::function<void()> run)
      : target_(target), wants_(std::move(wants)), run_(std::move(run)) {
    // The target is kept in a QPointer, so a tap that outlives its target finds null in the
    // destructor and has no filter to remove.
    if (target_) target_->installEventFilter(this);
  }
  ~EventTap() override {
    if (target_) target_->removeEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (wants_(event)) {
      auto run = run_;  // the closure may destroy this tap
      run();
    }
    return false;
  }

 private:
  QPointer<QObject> target_;
  std::function<bool(QEvent*)> wants_;
  std::function<void()> run_;
};

// Rounds halves away from zero on both sides: 2.5 gives 3 and -2.5 gives -3, where a plain floor(v
// + 0.5) would give -2.
double roundHalfAway(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

}  // namespace

InlineSentenceView::InlineSentenceView(std::shared_ptr<InlineSentence> sentence, QWidget* parent)
    : QuillView(parent), sentence_(std::move(sentence)) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Without this flag Qt layouts would not ask heightForWidth, and a narrower sentence would not
  // get the height of its extra lines.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  ax().isElement = true;
  ax().role = QuillAX::Role::group;
  ax().label = QString::fromStdString(sentence_->plainText());
  bridgeAccessibility();
  buildTokens();
  QPointer<InlineSentenceView> self(this);
  for (const auto& value : sentence_->values()) {
    // The callback holds the view through a QPointer, so a value that outlives the view does not
    // call into a destroyed object. The key is kept to unregister in the destructor.
    const int key = value->observe([self] {
      if (self) self->valuesChanged();
    });
    observerKeys_.push_back({value, key});
  }
}

InlineSentenceView::~InlineSentenceView() {
  stopCoachTracking();
  pendingTimer_.reset();
  // The tip lives in another view: it goes with its sentence.
  if (coach_) coach_->deleteLater();
  // The values are held weakly here: one that is already gone needs no unregistering, and one
  // still alive must drop the callback of this view.
  for (auto& [weak, key] : observerKeys_)
    if (auto value = weak.lock()) value->removeObserver(key);
}

void InlineSentenceView::setTextStyle(const Quill::TextStyle& style) {
  textStyle_ = style;
  markStale();
}

void InlineSentenceView::setTextColor(const QuillColor& color) {
  textColor_ = color;
  update();
}

void InlineSentenceView::setAnimatesOffscreen(bool animates) {
  animatesOffscreen_ = animates;
  // Reaches the tokens that are in the sentence now; those made later get the flag in adopt.
  for (auto* token : allTokens()) token->animatesOffscreen = animates;
}

// Setting laidOutWidth_ to -1 matches no real width, so a draw that comes before the layout pass
// measures again instead of painting old places. The intrinsic size is dropped too, since the line
// count may have changed.
void InlineSentenceView::markStale() {
  laidOutWidth_ = -1;
  setNeedsLayout();
  update();
  invalidateIntrinsicContentSize();
}

// --- Tokens ---

void InlineSentenceView::adopt(InlineTokenView* token) {
  token->sentence = this;
  token->animatesOffscreen = animatesOffscreen_;
  token->setParent(this);
  // QWidget hides a widget when its parent changes, so it has to be shown again after setParent.
  token->show();
}

void InlineSentenceView::buildTokens() {
  const auto& slotList = sentence_->slotList();
  for (int i = 0; i < static_cast<int>(slotList.size()); ++i) {
    const auto& slot = slotList[static_cast<std::size_t>(i)];
    InlineTokenView* token = nullptr;
    switch (slot.kind()) {
      case InlineSlot::Kind::number: token = new InlineNumberTokenView(slot.asNumber()); break;
      case InlineSlot::Kind::choice: token = new InlineChoiceTokenView(slot.asChoice()); break;
      case InlineSlot::Kind::picker: token = new InlinePickerTokenView(slot.asPicker()); break;
      case InlineSlot::Kind::listCount: token = new InlineNumberTokenView(slot.asList()->count()); break;
      // List items and picks can come and go, so their tokens are made by the same sync code that
      // later updates them, here without animation. The other kinds have one token for the life of
      // the view, kept under the slot's index.
      case InlineSlot::Kind::listItems: syncList(slot.asList(), false); break;
      case InlineSlot::Kind::picks: syncPicks(slot.asPickList(), false); break;
    }
    if (token) {
      adopt(token);
      singleTokens_[i] = token;
    }
  }
}

// Returns the slot's current tokens in reading order. Picks follow the order of shownValues and
// not that of the map, whose keys are pointers. Tokens on their way out have already left these
// maps, so they are not returned. An index outside the slot list throws through at().
std::vector<InlineTokenView*> InlineSentenceView::tokens(int slotIndex) const {
  const auto& slot = sentence_->slotList().at(static_cast<std::size_t>(slotIndex));
  std::vector<InlineTokenView*> result;
  if (slot.kind() == InlineSlot::Kind::picks) {
    for (const auto& value : slot.asPickList()->shownValues())
      if (auto it = pickTokens_.find(value.get()); it != pickTokens_.end()) result.push_back(it->second);
  } else if (slot.kind() == InlineSlot::Kind::listItems) {
    if (auto it = chipTokens_.find(slot.asList().get()); it != chipTokens_.end())
      result.assign(it->second.begin(), it->second.end());
  } else if (auto it = singleTokens_.find(slotIndex); it != singleTokens_.end()) {
    result.push_back(it->second);
  }
  return result;
}

// Follows the pieces and not the slot list, so the order is the one on screen; tab order, coach
// anchor and first key token all rest on it.
std::vector<InlineTokenView*> InlineSentenceView::allTokens() const {
  std::vector<InlineTokenView*> result;
  for (const auto& piece : sentence_->pieces()) {
    if (piece.kind != InlineSentence::Piece::Kind::slot) continue;
    for (auto* token : tokens(piece.slot)) result.push_back(token);
  }
  return result;
}

InlineTokenView* InlineSentenceView::firstKeyToken() const {
  const auto all = allTokens();
  return all.empty() ? nullptr : all.front();
}

std::vector<InlineTokenView*> InlineSentenceView::leavingTokens() const {
  std::vector<InlineTokenView*> result;
  // The entries are QPointers, so a token destroyed elsewhere reads as null and is skipped.
  for (const auto& token : leaving_)
    if (token) result.push_back(token);
  return result;
}

void InlineSentenceView::valuesChanged() {
  // During a hold the set of tokens must not change under the pointer, so list changes wait for
  // release. The tokens already there still refresh, which lets the held one show its new value.
  if (!frozen_) syncLists(true);
  for (auto* token : allTokens()) token->refresh();
  ax().label = QString::fromStdString(sentence_->plainText());
  bridgeAccessibility();
  QuillAX::post(QuillAX::Notification::titleChanged, this);
  markStale();
}

void InlineSentenceView::syncLists(bool animated) {
  for (const auto& slot : sentence_->slotList()) {
    if (slot.kind() == InlineSlot::Kind::picks) syncPicks(slot.asPickList(), animated);
    else if (slot.kind() == InlineSlot::Kind::listItems) syncList(slot.asList(), animated);
  }
}

// Matches chips to items by identity, not by number or position. Going from items A, B, C to A, C,
// D, the chip of B leaves, A and C keep their chips with any running state, and D gets a new one.
// All chips are then labelled anew, because C has moved from third to second.
void InlineSentenceView::syncList(const std::shared_ptr<InlineList>& list, bool animated) {
  std::vector<InlineNumberTokenView*> existing = chipTokens_[list.get()];
  const auto& items = list->items();
  auto isItem = [&](InlineNumberTokenView* chip) {
    return std::any_of(items.begin(), items.end(), [&](const auto& item) { return item == chip->number(); });
  };
  QPointer<InlineSentenceView> self(this);
  for (auto* chip : existing) {
    if (isItem(chip)) continue;
    // A leaving chip stays a child of the view but drops out of chipTokens_ below, so it takes no
    // room in the layout and is not moved while it shrinks away. finishLeaving removes it at the
    // end of the animation, or at once without one.
    leaving_.push_back(chip);
    chip->setLeaving(true);
    if (animated && chip->animationsEnabled()) {
      QPointer<InlineTokenView> weakChip(chip);
      // Both the view and the chip may be gone when the animation ends, so both are checked.
      chip->animateAppear(0, [self, weakChip] {
        if (self && weakChip) self->finishLeaving(weakChip);
      });
    } else {
      finishLeaving(chip);
    }
  }
  std::erase_if(existing, [&](InlineNumberTokenView* chip) { return !isItem(chip); });
  std::vector<InlineNumberTokenView*> fresh;
  const int count = static_cast<int>(items.size());
  for (int i = 0; i < count; ++i) {
    const auto& item = items[static_cast<std::size_t>(i)];
    auto found = std::find_if(existing.begin(), existing.end(), [&](auto* chip) { return chip->number() == item; });
    InlineNumberTokenView* chip = found != existing.end() ? *found : nullptr;
    if (!chip) {
      chip = new InlineNumberTokenView(item);
      std::weak_ptr<InlineList> weakList = list;
      // The list is normalized when a hold of the chip ends, not on each step of a scrub. The weak
      // pointer keeps the chip from prolonging the list's life.
      chip->onScrubEnd = [weakList] {
        if (auto l = weakList.lock()) l->normalize();
      };
      adopt(chip);
      chip->present(animated);
    }
    chip->setListLabel(QString::fromStdString(list->label(i)));
    fresh.push_back(chip);
  }
  chipTokens_[list.get()] = std::move(fresh);
  chainKeyViews();
}

// Does for picks what syncList does for chips, but pickTokens_ is one map for all pick lists,
// keyed by value. The check of token->pickList is what stops a sync of one list from throwing out
// the tokens of another.
void InlineSentenceView::syncPicks(const std::shared_ptr<InlinePickList>& list, bool animated) {
  const auto shown = list->shownValues();
  std::set<const InlineValue*> ids;
  for (const auto& v : shown) ids.insert(v.get());
  QPointer<InlineSentenceView> self(this);
  for (auto it = pickTokens_.begin(); it != pickTokens_.end();) {
    InlineTokenView* token = it->second;
    if (token->pickList.lock() != list || ids.count(it->first)) {
      ++it;
      continue;
    }
    // erase returns the next iterator, so the loop must not advance again; the local token pointer
    // stays usable because the map did not own the widget.
    it = pickTokens_.erase(it);
    leaving_.push_back(token);
    token->setLeaving(true);
    if (animated && token->animationsEnabled()) {
      QPointer<InlineTokenView> weakToken(token);
      token->animateAppear(0, [self, weakToken] {
        if (self && weakToken) self->finishLeaving(weakToken);
      });
    } else {
      finishLeaving(token);
    }
  }
  for (const auto& value : shown) {
    if (pickTokens_.count(value.get())) continue;
    InlineTokenView* token = nullptr;
    if (auto n = std::dynamic_pointer_cast<InlineNumber>(value)) token = new InlineNumberTokenView(n);
    else if (auto c = std::dynamic_pointer_cast<InlineChoice>(value)) token = new InlineChoiceTokenView(c);
    else if (auto p = std::dynamic_pointer_cast<InlinePicker>(value)) token = new InlinePickerTokenView(p);
    // A value of another type gets no token; buildRuns then finds none in the map and leaves it
    // out of the line.
    if (!token) continue;
    token->pickList = list;
    adopt(token);
    token->present(animated);
    pickTokens_[value.get()] = token;
  }
  chainKeyViews();
}

// Also sweeps out entries whose token is already gone. Deletion is deferred because this can run
// inside the token's own animation callback, where deleting at once would pull the object away
// beneath its caller.
void InlineSentenceView::finishLeaving(InlineTokenView* token) {
  std::erase_if(leaving_, [token](const QPointer<InlineTokenView>& t) { return !t || t == token; });
  token->hide();
  token->setParent(nullptr);
  token->deleteLater();
  markStale();
}

// Links neighbours in reading order. It has to run again after tokens come or go, or the Tab key
// would follow the old order.
void InlineSentenceView::chainKeyViews() {
  InlineTokenView* previous = nullptr;
  for (auto* token : allTokens()) {
    if (token->parentWidget() != this) continue;
    if (previous) QWidget::setTabOrder(previous, token);
    previous = token;
  }
}

// --- Runs and measuring ---

std::vector<InlineSentenceView::Run> InlineSentenceView::buildRuns() {
  // Splits the sentence into runs, groups of words and tokens that must stay on one line, each
  // with the gap before it. A run ends at a space, so punctuation sticks to a token it touches:
  // "Repeat ", a token and ", then" give the runs "Repeat", token with ",", and "then".
  QFont font = textStyle_.font();
  font.setLetterSpacing(QFont::AbsoluteSpacing, textStyle_.kern());
  font.setKerning(true);
  const QFontMetricsF metrics(font);
  // The words are measured with the same kerning and letter spacing the text style asks for, since
  // an error in the advance would shift what follows on the line.
  const double space = metrics.horizontalAdvance(QStringLiteral(" "));

  std::vector<Run> runs;
  std::vector<Atom> atoms;
  double gap = 0;
  QString word;
  auto flush = [&] {
    if (word.isEmpty()) return;
    atoms.push_back({word, metrics.horizontalAdvance(word), nullptr});
    word.clear();
  };
  auto close = [&] {
    runs.push_back({gap, std::move(atoms)});
    // A moved-from vector has no specified content, so it is cleared before it is filled again.
    atoms.clear();
  };
  auto splitText = [&](const QString& text) {
    for (const QChar ch : text) {
      if (ch == QLatin1Char(' ') || ch == QLatin1Char('\n')) {
        flush();
        // With no atoms since the last break, a further space widens nothing: two spaces in a row
        // still give one gap. A newline counts as a space and does not force a new line.
        if (atoms.empty()) {
          gap = std::max(gap, space);
        } else {
          close();
          gap = space;
        }
      } else if (ch == QChar(0x00A0)) {
        // A no-break space joins the word as an ordinary space, so it is drawn and measured as one
        // but opens no break.
        word += QLatin1Char(' ');
      } else {
        word += ch;
      }
    }
    // Ends the word but not the run, so a token that follows directly stays beside it.
    flush();
  };

  const auto& slotList = sentence_->slotList();
  for (const auto& piece : sentence_->pieces()) {
    if (piece.kind == InlineSentence::Piece::Kind::text) {
      splitText(QString::fromStdString(piece.text));
      continue;
    }
    const auto& slot = slotList[static_cast<std::size_t>(piece.slot)];
    if (slot.kind() == InlineSlot::Kind::picks) {
      for (const auto& p : slot.asPickList()->pieces()) {
        if (const auto* text = std::get_if<std::string>(&p)) {
          splitText(QString::fromStdString(*text));
        } else {
          const auto& value = std::get<std::shared_ptr<InlineValue>>(p);
          if (auto it = pickTokens_.find(value.get()); it != pickTokens_.end())
            atoms.push_back({{}, 0, it->second});
        }
      }
      continue;
    }
    bool first = true;
    for (auto* token : tokens(piece.slot)) {
      if (!first) {
        // The gap before a chip grows with the chip: 3 points at half appearance, 6 when it is
        // fully there, so its neighbours do not jump. Closing the run here also lets the line
        // break between chips.
        const double g = token->appear() * 6;
        if (!atoms.empty()) {
          close();
          gap = g;
        } else {
          gap = std::max(gap, g);
        }
      }
      first = false;
      atoms.push_back({{}, 0, token});
    }
  }
  if (!atoms.empty()) close();
  // A space at the very start must not indent the first line.
  if (!runs.empty()) runs.front().gap = 0;
  return runs;
}

// Places the runs line by line and returns the height. With apply false it changes nothing in the
// view, which the const size queries depend on; with apply true it also moves the tokens and
// rebuilds placedWords_.
double InlineSentenceView::measure(bool apply, double width) {
  if (frozen_) {
    // A frozen layout answers for its own width, give or take half a point. For another width it
    // is bypassed, and dropped when applying; release copes with that case.
    if (std::abs(frozen_->width - width) < 0.5) {
      if (apply) applyFrozen();
      return frozen_->layout.height;
    }
    if (apply) frozen_.reset();
  }
  const double wrap = std::max(1.0, width);
  const auto runs = buildRuns();
  int line = 0;
  double cursor = 0, extent = 0;
  std::vector<PlacedAtom> placed;
  for (const auto& run : runs) {
    double size = 0;
    for (const auto& atom : run.atoms)
      size += atom.token ? atom.token->naturalWidth() * atom.token->appear() : atom.width;
    // The first run goes on the line without a gap and without a width check.
    if (extent <= 0) {
      // Break positions come from the natural width scaled by appearance, whereas the cursor below
      // advances by displayWidth, so an animated display width does not itself move a line break.
      extent += size;
    } else if (extent + run.gap + size <= wrap) {
      extent += run.gap + size;
      cursor += run.gap;
    } else {
      // The gap is lost at a break. With a wrap of 200, a line at 150 and a gap of 4, a run of 40
      // fits at 194, while one of 50 would reach 204 and starts the next line at 0. A run wider
      // than the wrap is not split and sticks out of its line.
      ++line;
      cursor = 0;
      extent = size;
    }
    for (const auto& atom : run.atoms) {
      if (atom.token) {
        const double w = atom.token->displayWidth();
        // Lines are 24 apart, with plates 2 and words 3 below the top of the line: on the second
        // line they start at 26 and 27.
        if (apply) placed.push_back({atom, QRectF(cursor, 24.0 * line + 2, std::max(w, 0.0), plateHeight)});
        cursor += w;
      } else {
        // The word's box is 2 wider than its advance, but the cursor moves by the advance alone,
        // so the extra room does not push the next atom.
        if (apply) placed.push_back({atom, QRectF(cursor, 24.0 * line + 3, atom.width + 2, 18)});
        cursor += atom.width;
      }
    }
  }
  if (apply) applyPlaced(placed);
  double height = 24.0 * (line + 1);
  // During a reflow the height moves along with the content: from 48 to 72 at progress 0.25 it is
  // 54. Queries for some other width get the final height, as the running blend belongs to the
  // current width.
  if (reflow_ && std::abs(width - this->width()) < 0.5)
    height = roundHalfAway(reflow_->height + (height - reflow_->height) * reflowProgress_);
  return height;
}

// Adds the passing offsets, bump and lift, on top of the layout place; snapshot takes them off
// again, so both must change together.
void InlineSentenceView::placeToken(InlineTokenView* token, QRectF rect) {
  rect.translate(token->bumpOffset(), 0);
  if (token->isLifted()) rect.adjust(-2, -2, 2, 2);
  // Rounds the two edges and not the width, so plates that meet still meet: x 10.4 with width 20.3
  // runs from 10 to 31, which is 21 wide, while the width alone would round to 20.
  const QRect frame(static_cast<int>(std::lround(rect.x())), static_cast<int>(std::lround(rect.y())),
                    static_cast<int>(std::lround(rect.right())) - static_cast<int>(std::lround(rect.x())),
                    static_cast<int>(std::lround(rect.height())));
  if (token->geometry() != frame) token->setGeometry(frame);
}

// Without a reflow, sets the final places at full opacity. During one, atoms that keep their line
// slide, and atoms that change line fade out at the old place and in at the new.
void InlineSentenceView::applyPlaced(const std::vector<PlacedAtom>& placed) {
  placedWords_.clear();
  builtColor_ = textColor_;
  if (!reflow_ || reflowProgress_ >= 1) {
    for (const auto& p : placed) {
      if (p.atom.token) {
        placeToken(p.atom.token, p.rect);
        p.atom.token->setReflowAlpha(1);
      } else {
        placedWords_.push_back({p.atom.word, p.rect, 1});
      }
    }
    return;
  }
  const double progress = reflowProgress_;
  // The two fades do not overlap: at progress 0.25 the old place has alpha 0.5 and the new one 0,
  // at 0.5 both are 0, at 0.75 the new place has 0.5.
  const double out = std::max(0.0, 1 - 2 * progress), in = std::max(0.0, 2 * progress - 1);
  auto sameLine = [](const QRectF& a, const QRectF& b) { return std::abs(a.center().y() - b.center().y()) < 1; };
  auto blend = [&](const QRectF& from, const QRectF& to) {
    // x and width are blended, but y and height come straight from the target, which is enough
    // because sameLine has been checked first.
    return QRectF(from.x() + progress * (to.x() - from.x()), to.y(), from.width() + progress * (to.width() - from.width()),
                  to.height());
  };
  std::vector<bool> matched(reflow_->words.size(), false);
  for (const auto& p : placed) {
    if (auto* token = p.atom.token) {
      auto old = reflow_->plates.find(token);
      if (old == reflow_->plates.end()) {
        placeToken(token, p.rect);
        token->setReflowAlpha(1);
      } else if (sameLine(old->second, p.rect)) {
        placeToken(token, blend(old->second, p.rect));
        token->setReflowAlpha(1);
      } else {
        // A token is one widget and cannot be in two places, so it switches to the new place at
        // the halfway point, where its alpha is 0.
        placeToken(token, progress < 0.5 ? old->second : p.rect);
        token->setReflowAlpha(progress < 0.5 ? out : in);
      }
      continue;
    }
    bool found = false;
    for (std::size_t i = 0; i < reflow_->words.size(); ++i) {
      // Words are paired by their text, and an old word is used once, so two occurrences of "and"
      // pair up in reading order rather than both sliding from the first.
      if (matched[i] || reflow_->words[i].first != p.atom.word) continue;
      matched[i] = true;
      found = true;
      const QRectF& from = reflow_->words[i].second;
      if (sameLine(from, p.rect)) {
        placedWords_.push_back({p.atom.word, blend(from, p.rect), 1});
      } else {
        // A word is only painted, so unlike a token it can be listed twice, at the old place and
        // at the new one.
        placedWords_.push_back({p.atom.word, from, out});
        placedWords_.push_back({p.atom.word, p.rect, in});
      }
      break;
    }
    if (!found) placedWords_.push_back({p.atom.word, p.rect, in});
  }
  // Old words without a partner fade out where they were.
  for (std::size_t i = 0; i < reflow_->words.size(); ++i)
    if (!matched[i]) placedWords_.push_back({reflow_->words[i].first, reflow_->words[i].second, out});
}

void InlineSentenceView::applyFrozen() {
  placedWords_.clear();
  for (const auto& [text, rect] : frozen_->layout.words) placedWords_.push_back({text, rect, 1});
  for (auto* token : allTokens()) {
    auto it = frozen_->layout.plates.find(token);
    // A token that was not in the sentence when it froze has no frozen place and is left where it
    // is.
    if (it == frozen_->layout.plates.end()) continue;
    QRectF plate = it->second;
    if (token == holder_) {
      const double w = std::max(token->displayWidth(), 0.0);
      // The held token may change width while the rest stands still. It keeps its left edge until
      // it would pass the right border: at x 260 in a width of 300, a width of 60 moves it to 240.
      // setX keeps the right edge and so alters the width, which is why setWidth comes after.
      plate.setX(std::max(0.0, std::min(plate.x(), frozen_->width - w)));
      plate.setWidth(w);
    }
    placeToken(token, plate);
  }
}

// Records where things stand on screen, without lift and bump, so that a later blend does not
// start from a passing offset.
InlineSentenceView::Layout InlineSentenceView::snapshot() const {
  Layout result;
  for (auto* token : allTokens()) {
    if (token->parentWidget() != this) continue;
    QRectF frame(token->geometry());
    if (token->isLifted()) frame.adjust(2, 2, -2, -2);
    frame.translate(-token->bumpOffset(), 0);
    result.plates[token] = frame;
  }
  for (const auto& word : placedWords_)
    if (word.alpha > 0.5) result.words.push_back({word.text, word.rect});
  return result;
}

// --- Hold and reflow ---

void InlineSentenceView::hold(InlineTokenView* token) {
  if (holder_ && holder_ != token) holder_->endHold(false);
  holder_ = token;
  if (!frozen_) {
    // A running reflow is brought to its end and the layout measured afresh, or the freeze would
    // capture half-blended places.
    if (reflow_) finishReflow();
    const double h = measure(true, width());
    Frozen f;
    f.width = width();
    f.layout = snapshot();
    f.layout.height = h;
    frozen_ = std::move(f);
  }
}

// Ends the hold and starts the reflow. A token that is not the holder changes nothing, yet its
// completion still runs, so callers can rely on it.
void InlineSentenceView::release(InlineTokenView* token, bool animated, std::function<void()> completion) {
  if (token != holder_ || !frozen_) {
    if (token == holder_ && holder_) {
      // The frozen layout was dropped by a width change during the hold:
      // the lists still catch up on what changed meanwhile.
      holder_ = nullptr;
      syncLists(animated);
      markStale();
    }
    if (completion) completion();
    return;
  }
  const double frozenHeight = frozen_->layout.height;
  holder_ = nullptr;
  // The snapshot has to come before syncLists: it is the starting layout of the blend, and a token
  // removed by the sync would no longer be found.
  Layout snap = snapshot();
  frozen_.reset();
  // A completion still waiting from an earlier release is called before it is replaced, so it is
  // not lost.
  if (auto previous = std::exchange(reflowDone_, nullptr)) previous();
  reflowDone_ = std::move(completion);
  syncLists(animated);
  if (animated && (isWindowVisible() || animatesOffscreen_) && !QuillAccessibility::shared().reduceMotion()) {
    snap.height = frozenHeight;
    reflow_ = std::move(snap);
    reflowProgress_ = 0;
    markStale();
    QPointer<InlineSentenceView> self(this);
    const QuillSpring spring = QuillSpring::settle;
    const double settle = spring.settlingDuration();
    reflowTicker_.run([self, spring, settle](double t) {
      if (!self) return false;
      // Capped at 1 so that a spring running past its target does not carry plates beyond their
      // final places.
      self->reflowProgress_ = std::min(1.0, spring.value(t));
      if (t < settle) {
        self->markStale();
        return true;
      }
      self->finishReflow();
      return false;
    });
  } else {
    finishReflow();
  }
}

// Brings a reflow to its end, whether the ticker is done or it is cut short by a hold or a resize.
// Tokens caught in mid-fade get full opacity back, as no later tick would restore it.
void InlineSentenceView::finishReflow() {
  reflowTicker_.stop();
  reflow_.reset();
  reflowProgress_ = 1;
  for (auto* token : allTokens()) token->setReflowAlpha(1);
  markStale();
  // The completion is taken out of the member before the call, so one that starts another release
  // does not find itself still stored there and run twice.
  if (auto done = std::exchange(reflowDone_, nullptr)) done();
}

// --- Layout pass, size and drawing ---

void InlineSentenceView::layout() {
  const double h = measure(true, width());
  // Asks the parent for a new size when the height really changed; doing so on each pass could
  // keep layout requests going round.
  if (std::abs(h - laidOutHeight_) > 0.5) {
    laidOutHeight_ = h;
    invalidateIntrinsicContentSize();
  }
  laidOutWidth_ = width();
  positionCoach();
  chainKeyViews();
}

double InlineSentenceView::heightForWidthF(double w) { return measure(false, w); }

QSizeF InlineSentenceView::intrinsicContentSize() const {
  auto* self = const_cast<InlineSentenceView*>(this);
  // A width of -1 means no preference. Before the view has a width, 552 stands in so that a height
  // can be given at all.
  return QSizeF(-1, self->measure(false, width() > 0 ? width() : 552));
}

int InlineSentenceView::heightForWidth(int w) const {
  // Rounded up, as a height cut down to whole pixels could clip the last line.
  return static_cast<int>(std::ceil(const_cast<InlineSentenceView*>(this)->measure(false, w)));
}

void InlineSentenceView::resizeEvent(QResizeEvent* event) {
  // A reflow starts from places made for the old width, so a new width ends it. Height changes are
  // let through, since the reflow itself alters the height as it runs.
  if (std::abs(event->size().width() - event->oldSize().width()) > 0.5) {
    if (reflow_) finishReflow();
    laidOutWidth_ = -1;
  }
  QuillView::resizeEvent(event);
}

void InlineSentenceView::draw(QPainter& painter) {
  // Painting can come before the layout pass, with tokens and words still placed for an older
  // state; measuring here brings them up to date.
  if (laidOutWidth_ != width()) measure(true, width());
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  for (const auto& word : placedWords_) {
    if (word.alpha <= 0.01) continue;
    Quill::Text::Block block;
    block.runs.push_back(Quill::Text::run(textStyle_, word.text, builtColor_));
    block.lineHeight = textStyle_.lineHeight;
    if (word.alpha < 0.99) painter.setOpacity(word.alpha);
    Quill::Text::draw(painter, block, word.rect);
    if (word.alpha < 0.99) painter.setOpacity(1);
  }
}

void InlineSentenceView::accessibilityOptionsDidChange() {
  for (auto* token : allTokens()) token->update();
  update();
  setNeedsLayout();
}

// --- Coach tip ---

QAbstractScrollArea* InlineSentenceView::enclosingScrollArea() const {
  for (QWidget* w = parentWidget(); w; w = w->parentWidget())
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) return area;
  return nullptr;
}

std::vector<std::pair<InlineCoachView::Gesture, QString>> InlineSentenceView::coachLines() const {
  std::vector<std::pair<InlineCoachView::Gesture, QString>> lines;
  const auto all = allTokens();
  auto has = [&](auto cast) { return std::any_of(all.begin(), all.end(), cast); };
  // A gesture is explained when its text is set and the sentence has a token it works on; with no
  // line left, showCoach shows nothing.
  if (coachText && has([](InlineTokenView* t) { return qobject_cast<InlineNumberTokenView*>(t) != nullptr; }))
    lines.push_back({InlineCoachView::Gesture::scrub, *coachText});
  if (coachFlipText && has([](InlineTokenView* t) { return qobject_cast<InlineChoiceTokenView*>(t) != nullptr; }))
    lines.push_back({InlineCoachView::Gesture::flip, *coachFlipText});
  return lines;
}

// Prefers the first number, then the first choice. A sentence with neither has no anchor and so
// gets no tip.
InlineTokenView* InlineSentenceView::coachAnchor() const {
  const auto all = allTokens();
  for (auto* t : all)
    if (qobject_cast<InlineNumberTokenView*>(t)) return t;
  for (auto* t : all)
    if (qobject_cast<InlineChoiceTokenView*>(t)) return t;
  return nullptr;
}

void InlineSentenceView::viewDidMoveToWindow() {
  if (!hostWindow()) {
    stopCoachTracking();
    // Out of a window the tip is removed at once, as there is nowhere left to play its leaving
    // animation.
    if (coach_) {
      coach_->hide();
      coach_->deleteLater();
    }
    coach_ = nullptr;
    return;
  }
  if (coachText && !coach_ && !pendingCoach_ && coachDefaults && InlineCoach::shouldShow(*coachDefaults)) {
    // pendingCoach_ keeps a second move to a window from starting another wait. The window and its
    // visibility are checked again when the time is up, because the view may have been taken out
    // meanwhile.
    pendingCoach_ = true;
    QPointer<InlineSentenceView> self(this);
    pendingTimer_ = Inline::after(0.6, [self] {
      if (!self) return;
      self->pendingCoach_ = false;
      if (self->hostWindow() && self->isWindowVisible()) self->showCoach(true);
    });
  }
}

void InlineSentenceView::showCoach(bool animated) {
  if (coach_ || !coachText) return;
  const auto lines = coachLines();
  if (lines.empty() || !coachAnchor()) return;
  QAbstractScrollArea* area = enclosingScrollArea();
  // The tip is hosted outside the scroll area where possible, so the viewport does not clip it.
  QWidget* host = coachHost ? coachHost.data() : (area && area->parentWidget() ? area->parentWidget() : hostWindow());
  if (!host) return;
  // Marked as seen only after all the early returns, so a tip that could not be shown may still
  // come up another time.
  if (coachDefaults) InlineCoach::markSeen(*coachDefaults);
  auto* tip = new InlineCoachView(coachTitle, lines, coachDismissLabel, host);
  QPointer<InlineSentenceView> self(this);
  tip->onDismiss = [self] {
    if (self) self->dismissCoach();
  };
  tip->scrollTarget = area;
  tip->show();
  tip->raise();
  coach_ = tip;
  startCoachTracking();
  positionCoach();
  QuillAX::announce(tip, tip->ax().label, 50);
  tip->appear(animated && (isWindowVisible() || animatesOffscreen_));
  coachTimer_ = Inline::after(12, [self] {
    if (self) self->dismissCoach();
  });
  // Installed on the application, so a key press or left click anywhere dismisses the tip. The
  // event itself still reaches its receiver.
  coachMonitor_ = std::make_unique<EventTap>(
      qApp,
      [](QEvent* e) {
        if (e->type() == QEvent::KeyPress) return true;
        return e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton;
      },
      [self] {
        if (self) self->dismissCoach();
      });
}

void InlineSentenceView::positionCoach() {
  InlineTokenView* anchor = coachAnchor();
  if (!coach_ || !coach_->parentWidget() || !anchor) return;
  QWidget* host = coach_->parentWidget();
  QRectF token(anchor->mapTo(host, QPoint(0, 0)), QSizeF(anchor->size()));
  if (anchor->isLifted()) token.adjust(2, 2, -2, -2);
  if (QAbstractScrollArea* area = enclosingScrollArea()) {
    QWidget* clip = area->viewport();
    const QRectF inClip(anchor->mapTo(clip, QPoint(0, 0)), QSizeF(anchor->size()));
    // The tip is not a child of the viewport and would stay in view when its token is scrolled
    // away, so it is hidden by hand.
    coach_->setVisible(inClip.intersects(QRectF(clip->rect())));
  }
  const QSizeF bubble = coach_->bubbleSize();
  const double b = bubble.height() + 8;
  const QSizeF fit = coach_->fittingSize();
  const double top = token.top();
  const double below = top + token.height() + 3;
  const double above = top - 3 - b;
  // The tip goes below the token unless it lacks room there and fits above. For a token at top
  // 100, 20 high, and a bubble 60 high, below is 123 and above is 29: a host 300 high has room
  // below (199), one 180 high has not, so the tip goes above.
  coach_->pointsUp = above < 8 || below + b + 8 <= host->height();
  const double y = (coach_->pointsUp ? below : above) - 14;
  const double centre = token.center().x() - anchor->bumpOffset();
  const QRectF sentenceRect(mapTo(host, QPoint(0, 0)), QSizeF(size()));
  const double minX = std::max(sentenceRect.left(), 8.0);
  // With a bubble wider than the space, the upper limit falls back to minX, which lines the tip up
  // on the left instead of inverting the range.
  const double maxX = std::max(std::min(sentenceRect.right(), host->width() - 8.0) - bubble.width(), minX);
  const double x = std::min(std::max(centre - 17, minX), maxX);
  const QRect frame = QRectF(x - 14, y, fit.width(), fit.height()).toAlignedRect();
  coach_->setGeometry(frame);
  // The notch is measured from the final frame, so it still points at the token when the bubble
  // was pushed sideways: centre 30 with minX 20 gives a frame at 6 and a notch at 24.
  coach_->notchX = centre - frame.x();
  coach_->update();
}

void InlineSentenceView::startCoachTracking() {
  coachObservers_.clear();
  QPointer<InlineSentenceView> self(this);
  auto place = [self] {
    if (self) self->positionCoach();
  };
  auto geometry = [](QEvent* e) { return e->type() == QEvent::Resize || e->type() == QEvent::Move; };
  if (QAbstractScrollArea* area = enclosingScrollArea()) {
    coachObservers_.push_back(std::make_unique<EventTap>(area->viewport(), geometry, place));
    // QScrollArea scrolls by moving its content widget, so those moves have to be watched as well
    // as changes of the viewport.
    if (auto* scroll = qobject_cast<QScrollArea*>(area); scroll && scroll->widget())
      coachObservers_.push_back(std::make_unique<EventTap>(scroll->widget(), geometry, place));
  }
  QWidget* host = coachHost ? coachHost.data()
                            : (enclosingScrollArea() && enclosingScrollArea()->parentWidget()
                                   ? enclosingScrollArea()->parentWidget()
                                   : hostWindow());
  if (host) coachObservers_.push_back(std::make_unique<EventTap>(host, geometry, place));
}

void InlineSentenceView::stopCoachTracking() {
  // Can be called in any state, also when nothing is tracked: dismissing, leaving the window and
  // the destructor all go through here.
  coachTimer_.reset();
  coachMonitor_.reset();
  coachObservers_.clear();
}

void InlineSentenceView::dismissCoach() {
  stopCoachTracking();
  // coach_ stays set while the tip animates out, which keeps showCoach from opening a second one;
  // isLeaving stops a repeated dismissal from starting the animation again.
  if (!coach_ || coach_->isLeaving()) return;
  const bool animate = isWindowVisible() || (animatesOffscreen_ && hostWindow());
  QPointer<InlineSentenceView> self(this);
  QPointer<InlineCoachView> tip = coach_;
  coach_->leave(animate, [self, tip] {
    if (!tip) return;
    tip->hide();
    tip->deleteLater();
    // coach_ is cleared only if it is still this tip, as the view may have let go of it during the
    // animation.
    if (self && self->coach_ == tip) self->coach_ = nullptr;
  });
}
