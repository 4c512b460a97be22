#pragma once

#include "engine/RipEvent.h"
#include "engine/RipJob.h"
#include "engine/RipReport.h"

#include <QList>

namespace ripwell::testsupport {

// The report a rip session builds from its job and the events the rip sent: one entry per track
// of the job (titled from the album, or the placeholder title), filled in from the track's
// statistics and outcome events; cancelled unless the rip finished.
RipReport ripReportFrom(const RipJob &job, const QList<RipEvent> &events, double elapsed);

} // namespace ripwell::testsupport
