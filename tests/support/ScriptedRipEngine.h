#pragma once

#include "app/RipSession.h"
#include "engine/AsyncStream.h"
#include "engine/RipEvent.h"
#include "engine/RipJob.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QList>

#include <optional>

namespace ripwell::testsupport {

// Stands in for the rip engine behind a rip session: the caller yields the events and ends the
// stream itself, so a screen can be put into any moment of a rip.
struct ScriptedRipEngine {
    std::optional<AsyncStream<RipEvent>::Continuation> events;
    QList<RipJob> jobs;

    RipSession::EngineStart starter()
    {
        return [this](RipJob job) {
            jobs.append(job);
            auto [stream, continuation] = AsyncStream<RipEvent>::create();
            events = continuation;
            return std::move(stream);
        };
    }

    // Yields the events and lets the session apply them.
    void send(const QList<RipEvent> &list)
    {
        for (const RipEvent &event : list)
            events->yield(event);
        drain();
    }

    // Ends the stream and runs the event loop until the session has stopped.
    void finish(RipSession &session)
    {
        events->finish();
        if (session.isRunning()) {
            QEventLoop loop;
            QObject::connect(&session, &RipSession::isRunningChanged, &loop, &QEventLoop::quit);
            loop.exec();
        }
        drain();
    }

    static void drain()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
};

} // namespace ripwell::testsupport
