/*
 * Checks how the model value of a layer and the value shown on screen part while an animation runs
 * and meet again when it ends. Tests advance a virtual clock by hand, so what is shown at a given
 * moment can be computed exactly. Stepped motion, springs and animations added by key all act on a
 * single layer, which drops them once their time is over.
 */
#include "QuillmoorDesign/Layers/QuillLayer.h"
#include "QuillmoorTokens/QuillAccessibility.h"
#include "QuillmoorTokens/tests/VirtualTimers.h"

#include <gtest/gtest.h>

class LayerTest : public ::testing::Test {
 protected:
  // The override sits in a shared object and would carry over into later tests. Clearing it here
  // also covers a test that a failed ASSERT ended early.
  void TearDown() override { QuillAccessibility::shared().setOverride(std::nullopt); }
  VirtualTimers clock;  // the frame clock stands still unless advanced
  // Declared after the clock, so it is built later and destroyed earlier than the clock.
  std::shared_ptr<QuillLayer> layer = std::make_shared<QuillLayer>();
};

TEST_F(LayerTest, AppliedStepsShowOnScreenInTurn) {
  layer->setValue("opacity", 0);
  Quill::Motion::applyStepped(layer, "opacity", 1, Quill::Motion::edgeFade);  // 0.2 s, 3 steps
  EXPECT_EQ(layer->value("opacity"), 1);  // the model changes at once
  ASSERT_NE(layer->animation("quill.step.opacity"), nullptr);

  // Three steps in 0.2 s last about 0.067 s each: 0.05 is still in the first, 0.07 in the second
  // and 0.14 in the third. At 0.21 the animation is over and the model's 1 shows.
  struct Frame { double at; double shown; };
  const Frame frames[] = {{0.0, 0}, {0.05, 0}, {0.07, 1.0 / 3}, {0.14, 2.0 / 3}, {0.21, 1}};
  double t = 0;
  for (const Frame& f : frames) {
    // Frame times count from the start, while the clock takes the difference.
    clock.advance(f.at - t);
    t = f.at;
    EXPECT_NEAR(*layer->presentationValue("opacity"), f.shown, 1e-9) << f.at;
  }
  EXPECT_TRUE(layer->animationKeys().empty());  // finished and removed
  EXPECT_EQ(Quill::Motion::shown(layer), layer);
}

TEST_F(LayerTest, SteppingAgainStartsFromWhatIsShown) {
  layer->setValue("x", 0);
  Quill::Motion::applyStepped(layer, "x", 9, Quill::Motion::hover);  // 0.15 s, 3 steps
  clock.advance(0.06);                                                // shows 3
  EXPECT_EQ(*layer->presentationValue("x"), 3);
  // Steps last 0.05 s. The first run shows 0, 3, 6, so this one starts at 3 and shows 3, 2, 1;
  // starting from the model value 9 would make the layer jump.
  Quill::Motion::applyStepped(layer, "x", 0, Quill::Motion::hover);
  EXPECT_EQ(layer->animationKeys(), std::vector<std::string>{"quill.step.x"});  // replaced, not stacked
  EXPECT_EQ(*layer->presentationValue("x"), 3);
  clock.advance(0.06);
  EXPECT_EQ(*layer->presentationValue("x"), 2);
  // A target equal to what is shown now ends the running steps at once.
  Quill::Motion::applyStepped(layer, "x", 2, Quill::Motion::hover);
  EXPECT_TRUE(layer->animationKeys().empty());
  EXPECT_EQ(*layer->presentationValue("x"), 2);
}

TEST_F(LayerTest, NoMotionWhenNothingMovesOrUnderReduceMotion) {
  layer->setValue("x", 0);
  Quill::Motion::applyStepped(layer, "x", 5, Quill::Motion::hover);
  clock.advance(0.2);
  // The target equals what is shown: no animation, and a running one would be removed.
  Quill::Motion::applyStepped(layer, "x", 5, Quill::Motion::hover);
  EXPECT_TRUE(layer->animationKeys().empty());

  Quill::Motion::applyStepped(layer, "x", 8, Quill::Motion::hover);
  // Switched on while the steps towards 8 are running, so the next call has to remove them as well
  // as skip its own.
  QuillAccessibility::shared().setOverride(QuillAccessibility::Options{.reduceMotion = true});
  Quill::Motion::applyStepped(layer, "x", 2, Quill::Motion::hover);
  EXPECT_TRUE(layer->animationKeys().empty());
  EXPECT_EQ(*layer->presentationValue("x"), 2);

  // A key path the layer never had starts from the target itself.
  QuillAccessibility::shared().setOverride(std::nullopt);
  Quill::Motion::applyStepped(layer, "fresh", 4, Quill::Motion::hover);
  EXPECT_TRUE(layer->animationKeys().empty());
  EXPECT_EQ(layer->value("fresh"), 4);
}

TEST_F(LayerTest, SpringAnimationLastsItsSettlingDuration) {
  auto spring = springAnimation(QuillSpring::snap, "position.x");
  EXPECT_EQ(spring->keyPath, "position.x");
  EXPECT_NEAR(spring->duration(), QuillSpring::snap.settlingDuration(), 1e-12);
  spring->fromValue = 0;
  spring->toValue = 100;
  // The model gets the end value first, so the layer stays at 100 when the animation is removed.
  layer->setValue("position.x", 100);
  layer->addAnimation(spring, "slide");
  EXPECT_EQ(*layer->presentationValue("position.x"), 0);
  clock.advance(0.25);
  EXPECT_NEAR(*layer->presentationValue("position.x"), 100 * QuillSpring::snap.value(0.25), 1e-9);
  const auto snapshot = Quill::Motion::shown(layer);
  // A running animation makes shown() return a separate snapshot whose plain values are the shown
  // ones; the layer's own value is already 100.
  ASSERT_NE(snapshot, layer);
  EXPECT_NEAR(*snapshot->value("position.x"), 100 * QuillSpring::snap.value(0.25), 1e-9);
  clock.advance(0.2);
  EXPECT_EQ(*layer->presentationValue("position.x"), 100);
  EXPECT_EQ(layer->animation("slide"), nullptr);
}

TEST_F(LayerTest, KeyedAnimationsReplaceAndRemoveByKey) {
  layer->setValue("opacity", 1);
  // Both animate the same key path under different keys, so they coexist. Removing "b" uncovers
  // the first step of "a", which is 0, and removing everything uncovers the model's 1.
  layer->addAnimation(std::make_shared<QuillKeyframeAnimation>(Quill::Motion::stepped("opacity", 0, 1, {1, 2})), "a");
  layer->addAnimation(std::make_shared<QuillKeyframeAnimation>(Quill::Motion::stepped("opacity", 0.2, 1, {1, 1})), "b");
  EXPECT_DOUBLE_EQ(*layer->presentationValue("opacity"), 0.2);  // the later one shows
  layer->removeAnimation("b");
  EXPECT_DOUBLE_EQ(*layer->presentationValue("opacity"), 0);
  layer->removeAllAnimations();
  EXPECT_DOUBLE_EQ(*layer->presentationValue("opacity"), 1);
  EXPECT_FALSE(layer->presentationValue("missing"));
}
