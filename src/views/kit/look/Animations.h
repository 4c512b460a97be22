#pragma once

namespace ripwell::Animations {

// One switch for every animated transition of the views (panels sliding, the player bar coming
// and going). Off for the screen gallery, so each picture shows the finished state.
bool enabled();
void setEnabled(bool on);

// `milliseconds` while animations are on, else 0; views pass this to their animations.
int duration(int milliseconds);

} // namespace ripwell::Animations
