#pragma once

namespace Quill {

// Feeds QuillAccessibility from the simulated Mac's display options and
// announces every change the workspace posts, on the main queue. Reads once
// now and again on each change, so views read a cached value every frame.
// The application calls it once at start-up, after binding the main queue.
void usePlatformAccessibility();
// Stops listening and forgets the cached options (tests).
void stopPlatformAccessibility();

}  // namespace Quill
