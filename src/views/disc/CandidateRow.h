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
class CandidateRow : public QWidget {
    Q_OBJECT

public:
    static constexpr int kThumbnailSide = 48;

    // `thumbnails` is the sheet's loader; the row asks it for its picture when first drawn.
    CandidateRow(const ReleaseCandidate &candidate, ThumbnailLoader *thumbnails, QWidget *parent = nullptr);

    const ReleaseCandidate &candidate() const { return m_candidate; }

    // Whether the list shows the row as selected: its texts and badge then read on the accent
    // colour of the selection.
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    // "Exact Match", "Similar", "Unverified", or nothing for a text search.
    static std::optional<QString> matchBadge(ReleaseCandidate::Match match);
    // "12 tracks · 1999 · GB · Label · CD · Disc 1 of 2", the empty parts left out with their
    // separators.
    static QString details(const ReleaseCandidate &candidate);

private:
    class Thumbnail;

    void refreshColors();

    ReleaseCandidate m_candidate;
    bool m_selected = false;
    ElidedLabel *m_title = nullptr;
    ElidedLabel *m_artist = nullptr;
    ElidedLabel *m_details = nullptr;
    QWidget *m_badge = nullptr;
};

} // namespace ripwell
