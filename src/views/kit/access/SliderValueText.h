#pragma once

#include <QString>

#include <functional>

class QSlider;

namespace ripwell {

// Makes `slider` read to assistive tools as the screen shows its value ("V0 · ≈ 245 kbps",
// "0:45 of 3:20", "80 %"), not as the raw position it counts in: `text` turns a position into that
// text, asked each time the value is read. The text is the slider's accessible value text, its
// text and, unless it has one of its own, its description: the accessibility bus carries a value
// itself only as a number, which reads in the unit the text shows, `unitsPerShown` of the
// slider's steps to one (1000 for a slider in milliseconds that shows seconds).
//
// A slider whose shown number falls as it moves up (a quality level where the top of the scale,
// "V0", is the best) reads `countsDown`: its number is the maximum less the position, so that the
// number a screen reader says is always the one the text shows.
enum class ShownNumber { countsUp, countsDown };
void setAccessibleValueText(QSlider *slider, std::function<QString(int)> text, double unitsPerShown = 1.0,
                            ShownNumber direction = ShownNumber::countsUp);

// The value text `slider` reads with, empty when none was given.
QString accessibleValueText(const QSlider *slider);

} // namespace ripwell
