/*
 * Keeps a cached copy of the workspace's display options and supplies it to the shared
 * QuillAccessibility. It is filled once at start and refreshed on the main queue after each change
 * notification. The feed() holder keeps the cache and its observer alive between start and stop.
 */
#include "QuillmoorDesign/Accessibility/PlatformAccessibility.h"

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Workspace/Accessibility.h"
#include "Platform/Workspace/WorkspaceNotifications.h"
#include "QuillmoorTokens/QuillAccessibility.h"

#include <memory>

namespace Quill {
namespace {

struct Feed {
  QuillAccessibility::Options cached;
  std::unique_ptr<Workspace::NotificationObserver> observer;
};

std::shared_ptr<Feed>& feed() {
  static std::shared_ptr<Feed> instance;
  return instance;
}

QuillAccessibility::Options read() {
  const auto o = Workspace::accessibilityDisplayOptions();
  return {o.reduceMotion, o.increaseContrast, o.reduceTransparency, o.differentiateWithoutColor};
}

}  // namespace

void usePlatformAccessibility() {
  // A repeated call replaces the earlier feed, so two observers never announce the same change.
  stopPlatformAccessibility();
  Workspace::registerAccessibilityWithSimulatedMac();
  auto f = std::make_shared<Feed>();
  f->cached = read();
  // Weak, because the feed owns the observer that stores this callback; a strong copy would form a
  // cycle.
  std::weak_ptr<Feed> weak = f;
  f->observer = Workspace::addObserver(Workspace::NSWorkspaceAccessibilityDisplayOptionsDidChangeNotification,
                                       Dispatch::onQueue(Dispatch::Queue::main()), [weak](const std::string&) {
                                         auto strong = weak.lock();
                                         if (!strong) return;
                                         // Refreshed before the announcement, so subscribers that
                                         // read the options in response see the new values.
                                         strong->cached = read();
                                         QuillAccessibility::shared().systemOptionsDidChange();
                                       });
  QuillAccessibility::shared().setSystemOptions([weak] {
    auto strong = weak.lock();
    return strong ? strong->cached : QuillAccessibility::Options{};
  });
  feed() = std::move(f);
}

void stopPlatformAccessibility() {
  if (!feed()) return;
  QuillAccessibility::shared().setSystemOptions(nullptr);
  feed().reset();
}

}  // namespace Quill
