#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace ripwell {

// The record of one finished rip: what was ripped, how, where to, how long it took and what became
// of every track. The rip session builds it when the engine's event stream ends; the report sheet
// shows it and copies its plain-text log.
struct RipReport {
    // What became of one track.
    struct Outcome {
        enum class Kind { ripped, failed, notRipped };

        Kind kind = Kind::notRipped;
        // ripped only: true when two reads matched, false when they still differed after the
        // re-reads, nothing when the rip wasn't verified.
        std::optional<bool> verified;
        // failed only: the failure's message.
        QString message;

        static Outcome ripped(std::optional<bool> verified) { return {Kind::ripped, verified, {}}; }
        static Outcome failed(QString message) { return {Kind::failed, std::nullopt, std::move(message)}; }
        static Outcome notRipped() { return {}; }

        bool isRipped() const { return kind == Kind::ripped; }
        bool isFailed() const { return kind == Kind::failed; }

        bool operator==(const Outcome &) const = default;
    };

    struct Entry {
        qint64 number = 0;
        QString title;
        QString artist;              // may be empty
        double duration = 0;         // the track's length on the disc, in seconds
        std::optional<qint64> bytes; // size of the saved file
        std::optional<double> ripSeconds;
        qint64 readRetries = 0; // failed drive reads that were retried
        qint64 rereads = 0;     // extra verification passes
        Outcome outcome;

        bool operator==(const Entry &) const = default;
    };

    QUuid id = QUuid::createUuid();
    QString albumTitle;
    QString artist;
    QString formatSummary;
    std::optional<QUrl> folder;
    bool wasCancelled = false;
    double elapsed = 0; // wall-clock seconds of the whole rip
    QList<Entry> entries;

    bool operator==(const RipReport &) const = default;

    QList<Entry> rippedEntries() const;
    qint64 failedCount() const;
    // Ripped entries whose reads still differed; unverified entries don't count.
    qint64 differedCount() const;
    // Retried drive reads and re-read passes over every entry, whatever its outcome.
    qint64 totalRetries() const;
    double audioSeconds() const;
    qint64 totalBytes() const;

    QString title() const;
    // The copyable log: one line per fact, then one line per track, ending in a line feed.
    QString plainText() const;
};

// A file size in decimal units as the file manager shows it ("9.8 MB", "512 KB", "96 MB": a
// fraction of zero is left out); zero is spelled out as a word.
QString formatFileSize(qint64 bytes);

} // namespace ripwell
