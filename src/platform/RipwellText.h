#pragma once

#include <QCoreApplication>

namespace ripwell {

// The translation context of sentences that belong to no one screen: errors, alerts and
// notifications from every layer. Written `RipwellText::tr("…")` at each use, a form lupdate
// extracts under the same context Qt looks the text up in.
struct RipwellText {
    Q_DECLARE_TR_FUNCTIONS(Ripwell)
};

} // namespace ripwell
