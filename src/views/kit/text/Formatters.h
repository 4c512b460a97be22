#pragma once

#include <QString>

namespace ripwell {

// A remaining time in at most two short units: hours and minutes from an hour on ("1 hr, 5 min"),
// else minutes and seconds ("2 min, 3 sec"); units that come out as zero are left out ("1 hr",
// "45 sec"). The smaller unit is rounded to the nearest whole one. Empty for a negative or
// non-finite time.
QString formatShortDuration(double seconds);

// `text` as a tooltip that shows exactly these characters: tooltips that look like markup are
// otherwise drawn as rich text, so titles and paths are escaped first. Empty stays empty (no tip).
QString plainToolTip(const QString &text);

} // namespace ripwell
