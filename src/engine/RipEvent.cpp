/*
 * Turns rip events into plain untranslated text and gets the track number out of them. describe()
 * names an event through kind(), which is the variant's index, then tests the cases in turn and
 * appends the fields of the one held. The functions keep no state and leave the event unchanged.
 */
#include "engine/RipEvent.h"

#include "platform/LocalPaths.h"

namespace ripwell {

QString toString(RipPhase phase)
{
    switch (phase) {
    case RipPhase::reading:
        return QStringLiteral("reading");
    case RipPhase::encoding:
        return QStringLiteral("encoding");
    case RipPhase::retrying:
        return QStringLiteral("retrying");
    }
    // Reached only by a value outside the enumerators, which gives a null string. With no default
    // label, compilers can warn when a new phase isn't handled.
    return {};
}

QString toString(RipEvent::Kind kind)
{
    switch (kind) {
    case RipEvent::Kind::trackStarted:
        return QStringLiteral("trackStarted");
    case RipEvent::Kind::progress:
        return QStringLiteral("progress");
    case RipEvent::Kind::trackStats:
        return QStringLiteral("trackStats");
    case RipEvent::Kind::trackFinished:
        return QStringLiteral("trackFinished");
    case RipEvent::Kind::trackFailed:
        return QStringLiteral("trackFailed");
    case RipEvent::Kind::finished:
        return QStringLiteral("finished");
    }
    return {};
}

std::optional<qint64> RipEvent::number() const
{
    return std::visit(
        [](const auto &e) -> std::optional<qint64> {
            // The branch must be chosen at compile time: Finished has no number member, so a plain
            // if would not compile.
            if constexpr (std::is_same_v<std::decay_t<decltype(e)>, Finished>)
                return std::nullopt;
            else
                return e.number;
        },
        value);
}

namespace {

QString optionalBool(const std::optional<bool> &value)
{
    // Tells "not checked" (none) apart from "checked and differed" (false).
    if (!value)
        return QStringLiteral("none");
    return *value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

QString describe(const RipEvent &event)
{
    const QString name = toString(event.kind());
    if (const auto *e = event.as<RipEvent::TrackStarted>())
        return QStringLiteral("%1 track %2 %3").arg(name).arg(e->number).arg(toString(e->phase));
    if (const auto *e = event.as<RipEvent::Progress>()) {
        // Track 3 half done reads "progress track 3 0.500 1000/2000" when 1000 of the rip's 2000
        // bytes are counted.
        return QStringLiteral("%1 track %2 %3 %4/%5")
            .arg(name)
            .arg(e->number)
            .arg(e->trackFraction, 0, 'f', 3)
            .arg(e->completedBytes)
            .arg(e->totalBytes);
    }
    if (const auto *e = event.as<RipEvent::TrackStats>()) {
        return QStringLiteral("%1 track %2 bytes %3 seconds %4 readRetries %5 rereads %6")
            .arg(name)
            .arg(e->number)
            .arg(e->bytes ? QString::number(*e->bytes) : QStringLiteral("none"))
            .arg(e->seconds, 0, 'f', 2)
            .arg(e->readRetries)
            .arg(e->rereads);
    }
    if (const auto *e = event.as<RipEvent::TrackFinished>()) {
        // Path and verdict go into one arg() call, so a "%4" inside the path isn't taken for the
        // verdict's marker.
        return QStringLiteral("%1 track %2 %3 verified %4")
            .arg(name)
            .arg(e->number)
            .arg(localPath(e->url), optionalBool(e->verified));
    }
    // The message is filled in last, so percent signs in it stay as they are.
    if (const auto *e = event.as<RipEvent::TrackFailed>())
        return QStringLiteral("%1 track %2: %3").arg(name).arg(e->number).arg(e->message);
    if (const auto *e = event.as<RipEvent::Finished>())
        return e->folder ? QStringLiteral("%1 %2").arg(name, localPath(*e->folder)) : name;
    return name;
}

} // namespace ripwell
