/*
 * Plays a stepped mask, or a plain opacity fade under reduce motion, over a view's layer. Both
 * reveal and hide go through run, which wraps the completion with once, builds the images with
 * frames and hands the animation to a QuillTransaction. The transaction's completion block takes
 * the mask off, sets the final opacity and then calls the completion.
 */
#include "QuillmoorDesign/Dither/DitherDissolve.h"

#include "QuillmoorDesign/Layers/CellCanvasLayer.h"
#include "QuillmoorTokens/Dither.h"
#include "QuillmoorTokens/Motion.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace DitherDissolve {
namespace {

// The completion, run once: by the transition's end, or on the next turn
// of the loop after the view (and the layers carrying the transition) is
// freed, never from inside the view's destructor.
std::function<void()> once(QuillView* view, std::function<void()> completion) {
  // Shared by every copy of fire, so the copy that runs first empties it for the others.
  struct Pending {
    std::function<void()> completion;
    QMetaObject::Connection onFreed;
  };
  auto pending = std::make_shared<Pending>();
  pending->completion = std::move(completion);
  auto fire = [pending] {
    if (!pending->completion) return;
    QObject::disconnect(pending->onFreed);
    // Moved out and cleared before the call, so a completion that starts another run or frees the
    // view finds nothing left to fire. The explicit nullptr matters because a moved-from
    // std::function has no specified state.
    auto f = std::move(pending->completion);
    pending->completion = nullptr;
    f();
  };
  pending->onFreed = QObject::connect(view, &QObject::destroyed, QCoreApplication::instance(), [fire] {
    QMetaObject::invokeMethod(QCoreApplication::instance(), fire, Qt::QueuedConnection);
  });
  return fire;
}

void run(QuillView* view, bool reveal, std::function<void()> given) {
  if (!view) {
    if (given) given();
    return;
  }
  const std::function<void()> completion = given ? once(view, std::move(given)) : nullptr;
  view->setWantsLayer(true);
  const auto layer = view->layer();
  QPointer<QuillView> weak(view);
  const double target = reveal ? 1 : 0;

  if (QuillAccessibility::shared().reduceMotion()) {
    // Hiding starts from the opacity that shown reports, or 1 if it has none, while revealing
    // always starts from 0.
    const double from = reveal ? 0 : Quill::Motion::shown(layer)->value("opacity").value_or(1.0);
    QuillTransaction::begin();
    QuillTransaction::setCompletionBlock([completion] {
      if (completion) completion();
    });
    layer->setOpacity(target);
    layer->addAnimation(std::make_shared<QuillBasicAnimation>("opacity", from, target, Quill::Motion::reducedFade),
                        "quill.dissolve.fade");
    QuillTransaction::commit();
    view->animationsDidStart();
    return;
  }

  std::vector<QImage> images = frames(view->bounds().size(), reveal);
  if (images.empty()) {
    if (completion) completion();
    return;
  }
  const int columns = images.front().width(), rows = images.front().height();
  auto mask = std::make_shared<QuillLayer>();
  mask->frame = QRectF(0, 0, columns * 3.0, rows * 3.0);
  mask->contents = images.back();  // the end state, shown until the completion
  layer->mask = mask;
  // Opaque in both directions, so that the mask alone decides what shows; a hide drops to 0 only
  // in the completion block.
  layer->setOpacity(1);

  const std::size_t n = images.size();
  std::vector<double> keyTimes;
  // Each key time is the start of a step: six frames give 0, 0.167 up to 0.833, so the last frame
  // also lasts a full step.
  for (std::size_t k = 0; k < n; ++k) keyTimes.push_back(static_cast<double>(k) / static_cast<double>(n));
  auto animation =
      std::make_shared<QuillContentsAnimation>(std::move(images), std::move(keyTimes), n * Quill::Motion::dissolveStep);

  QuillTransaction::begin();
  QuillTransaction::setCompletionBlock([weak, target, completion] {
    if (weak) {
      if (auto l = weak->layer()) {
        l->mask = nullptr;
        l->setOpacity(target);
      }
      weak->update();
    }
    if (completion) completion();
  });
  mask->addAnimation(animation, "quill.dissolve");
  // The transaction's completion is held by the layers it animates.
  layer->addAnimation(std::make_shared<QuillBasicAnimation>("quill.dissolve.hold", 0, 0, animation->duration()),
                      "quill.dissolve.hold");
  QuillTransaction::commit();
  view->animationsDidStart();
}

}  // namespace

std::vector<QImage> frames(QSizeF size, bool reveal) {
  // A partial cell counts as a whole one: 100 pt gives ceil(33.3) = 34 columns, a mask 102 pt
  // wide. An empty size still gives one cell.
  const int columns = std::max(static_cast<int>(std::ceil(size.width() / 3)), 1);
  const int rows = std::max(static_cast<int>(std::ceil(size.height() / 3)), 1);
  std::vector<int> levels = Quill::Motion::dissolveLevels;
  if (!reveal) std::reverse(levels.begin(), levels.end());
  std::vector<QImage> out;
  for (int level : levels) {
    QImage image = CellCanvasLayer::maskImage(columns, rows, [level](int x, int y) { return Bayer8::rank(x, y) < level; });
    if (!image.isNull()) out.push_back(std::move(image));
  }
  return out;
}

void reveal(QuillView* view, std::function<void()> completion) { run(view, true, std::move(completion)); }
void hide(QuillView* view, std::function<void()> completion) { run(view, false, std::move(completion)); }

}  // namespace DitherDissolve
