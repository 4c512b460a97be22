#pragma once

#include "metadata/ReleaseCandidate.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <optional>

class QLabel;

namespace ripwell {

class ElidedLabel;
class ThumbnailLoader;

// One release candidate in the album step's list: its thumbnail, its title with a badge saying
// how it was found, its artist, and a line of details.
class CandidateRow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kThumbnailSide = 48;

    // `thumbnails` is the sheet's loader; the row asks it for its picture when first drawn.
    CandidateRow(const ReleaseCandidate &candidate, ThumbnailLoader *thumbnails, QWidget *parent = nullptr);

    const ReleaseCandidate &candidate() const { return m_candidate; }

    // "Exact Match", "Similar", "Unverified", or nothing for a text search.
    static std::optional<QString> matchBadge(ReleaseCandidate::Match match);
    // "12 tracks · 1999 · GB · Label · CD · Disc 1 of 2", the empty parts left out with their
    // separators.
    static QString details(const ReleaseCandidate &candidate);

private:
    class Thumbnail;

    ReleaseCandidate m_candidate;
};

} // namespace ripwell
