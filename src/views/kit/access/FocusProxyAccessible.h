#pragma once

namespace ripwell {

// Makes a widget that only hands its keyboard focus on to another read as focused only while it
// holds the focus itself: a row of dialog buttons (which hands it to its first button, in every
// alert and dialog) and a scroll view's view port (which hands it to the view). Qt reads such a
// widget as focused whenever the one it hands the focus to is, so a screen reader met two focused
// objects at once, one of them a nameless pane. Call it once at start.
void readFocusOnlyWhereItIs();

} // namespace ripwell
