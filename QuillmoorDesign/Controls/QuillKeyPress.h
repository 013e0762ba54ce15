#pragma once

// One physical press, one action. A held key goes on arriving as more
// presses: Qt flags most of them, but under X a repeat comes as a release
// and a press with one time stamp, which Qt leaves unflagged when the two
// reach it apart. Everything a press activates (a button, a chip, a page
// move, an answer) takes only the first press; keys that move through a
// list or the focus (arrows, Tab) go on repeating as on a Mac.
//
// The watch is one application event filter, installed by the first
// control made; it reads every key event before its receiver does.

class QKeyEvent;

namespace QuillKeyPress {

// Starts watching the application's key events (once; later calls do nothing).
void watch();

// The press is the repeat of a held key, flagged by Qt or paired with the
// release just before it.
bool isRepeat(const QKeyEvent& event);

// A repeat that activates nothing: every key but the arrows, paging and
// Tab, which repeat while held.
bool isHeldActivation(const QKeyEvent& event);

// A Tab or Shift-Tab press of the user's is being delivered now: focus
// that arrives meanwhile was moved by the user, not handed on by a view
// that hid.
bool tabPressInDelivery();

// A key press of the user's is being delivered now: focus that arrives
// meanwhile came from the keyboard (a Mac's "the current event is a key
// down").
bool keyPressInDelivery();

}  // namespace QuillKeyPress
