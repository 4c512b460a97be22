#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace ripwell {

class BusyPanel;
class EmptyStateWidget;
class LookupModel;
class ThumbnailLoader;

// The lookup sheet's first page: the user picks the release that describes the disc from the
// candidates of the sheet's model, searches by name, and sees the chosen candidate's tracks. The
// page keeps nothing of its own: the search field writes the model's query, the list its
// selection.
class AlbumStep : public QWidget {
    Q_OBJECT

public:
    // What the left pane shows, the first case that applies.
    enum class Status { searching, error, candidates, noMatches };
    Q_ENUM(Status)

    // `thumbnails` is the sheet's loader (one is made for the page when none is given).
    AlbumStep(LookupModel &model, ThumbnailLoader *thumbnails = nullptr, QWidget *parent = nullptr);

    static Status status(bool isSearching, bool hasError, bool hasCandidates);
    Status status() const;

    // Where the keyboard starts on the page: the releases found when there are some, otherwise
    // the search field.
    QWidget *startingControl() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refreshQuery();
    void refreshStatus();
    void refreshCandidates();
    void refreshSelection();
    // The list has a current row only while it has the focus (`focused`, else as it is now).
    void keepCurrentWithTheFocus(std::optional<bool> focused = std::nullopt);
    void refreshTracks();

    QPointer<LookupModel> m_model;
    ThumbnailLoader *m_thumbnails;
    QLineEdit *m_query;
    QStackedWidget *m_status;
    BusyPanel *m_searching;
    EmptyStateWidget *m_error;
    QListWidget *m_candidates;
    EmptyStateWidget *m_noMatches;
    QStackedWidget *m_trackPane;
    QWidget *m_trackList;
    QVBoxLayout *m_trackRows;
};

} // namespace ripwell
