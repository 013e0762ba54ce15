#pragma once

// For the end-to-end tests on a real X server: with QUILLMOOR_UI_PROBE naming
// a file, what the application shows is written there ten times a second, so
// a test clicks what the layout shows instead of fixed coordinates and reads
// back whether the click made the control act. One record a line, fields
// separated by tabs, rectangles in screen coordinates:
//
//   idle <0|1>                        no morph, fade or grid reflow running
//   focus <wid> <x> <y> <w> <h> <objectName or class> <label>
//                                     the widget with the keyboard focus
//   window <wid> <key 0|1> <x> <y> <w> <h> <objectName or class> <title>
//   view <name> <wid> <x> <y> <w> <h>  every visible widget with an objectName
//   control <cid> <wid> <x> <y> <w> <h> <role> <objectName or class> <label>
//                                     every visible, enabled control; the
//                                     rectangle is the part not clipped away
//   disabledControl <same fields>     a visible control that is disabled
//   menuItem <wid> <x> <y> <w> <h> <enabled 0|1> <text>
//                                     every item of a menu on screen
//   pointer <Qt::CursorShape> <name>  the cursor over the view under the pointer
//   acted <cid> <count>               how often the control acted so far
//   count <what> <n>                  what the user met so far, for the held-key
//                                     sweep: stored (changes of the stored
//                                     settings), stored:<key> (of one key),
//                                     menusShown, menuChosen (items
//                                     chosen in a menu), announced (accessibility
//                                     announcements: pages and panes), retitled
//                                     (window titles changed), windowsShown,
//                                     windowsHidden, fieldFocusIn, fieldFocusOut
//                                     (a text field took or lost the focus in
//                                     its window)
//   lastStored <keys>                 the keys the last stored change touched
//   lastAnnounced <text>              the last announcement
//
// For the Settings window the older lines follow too, separated by spaces:
// "<name> <x> <y> <w> <h>" per named view (the window's own included) and
// "fault <text>" per layout fault UILayoutCheck finds.
//
// A control is a design-system view that is an accessibility element with a
// role a user acts on (or a press action), or a native button or text field.
// Segments of a segmented control are controls "<cid>.<i>" (the selected one
// is left out: clicking it does nothing); they act as their control does.

#include <functional>

namespace UIProbe {

// Starts writing when the variable names a file; once per process.
void installIfAsked();
// What "idle" reports; absent means always idle.
void setIdleCheck(std::function<bool()> idle);

}  // namespace UIProbe
