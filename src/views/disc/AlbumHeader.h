#pragma once

#include "app/AppModel.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace ripwell {

class CoverView;
enum class MetadataStatus;

// The top of the disc screen: the cover, the album's title, artist, genre and year as fields
// that read as headings and write the album on every keystroke, the disc's length, how far the
// album has been identified, and the Rip CD, Album Info and Play buttons.
class AlbumHeader : public QWidget {
    Q_OBJECT
public:
    explicit AlbumHeader(AppModel &model, QWidget *parent = nullptr);

    // The line under the details for a status; none once the album is confirmed.
    static std::optional<QString> statusLine(MetadataStatus status);

private:
    void refreshAlbum();
    void refreshDisc();
    void refreshStatus();
    void refreshRip();
    void fitToContent(QLineEdit *field);
    void writeField(QLineEdit *field, const QString &text);
    void applyColors();

    QPointer<AppModel> m_app;
    CoverView *m_cover;
    QLineEdit *m_title;
    QLineEdit *m_artist;
    QLineEdit *m_genre;
    QLineEdit *m_year;
    QLabel *m_discLine;
    QList<QLabel *> m_dots;
    QLabel *m_status;
    QPushButton *m_ripCD;
    QPushButton *m_albumInfo;
    QPushButton *m_play;

protected:
    void changeEvent(QEvent *event) override;
};

} // namespace ripwell
