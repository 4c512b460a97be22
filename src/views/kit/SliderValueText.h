#pragma once

#include <QString>

#include <functional>

class QSlider;

namespace ripwell {

// Makes `slider` read to assistive tools as the screen shows its value ("V0 · ≈ 245 kbps", "1:05",
// "80 %"), not as the raw position it counts in: `text` turns a position into that text, asked
// each time the value is read. The text is the slider's accessible value text and, unless it has
// one of its own, its description (the accessibility bus reads values only as numbers).
void setAccessibleValueText(QSlider *slider, std::function<QString(int)> text);

// The value text `slider` reads with, empty when none was given.
QString accessibleValueText(const QSlider *slider);

} // namespace ripwell
