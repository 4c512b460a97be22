#pragma once

#include "engine/AlbumInfo.h"
#include "engine/EncodingSettings.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace ripwell {

class AppModel;
class CoverView;
class ElidedLinkButton;

// The pages of the album lookup sheet that belong to it alone.
namespace lookupsheet {

// The lookup sheet's last page: the user checks and corrects what will be written (artist,
// title, year, genre, the title of every track that will be ripped), where it goes and how the
// folders are organised, with a preview of the first file's path. It edits the application
// model directly; every keystroke is in the model at once.
class ConfirmStep : public QWidget {
    Q_OBJECT

public:
    explicit ConfirmStep(AppModel &model, QWidget *parent = nullptr);

    // "Not found, so this will be saved as Unknown Artist and Unknown Album. …" while the artist
    // or the title is empty (spaces count as filled); none otherwise.
    static std::optional<QString> notice(const AlbumInfo &album);
    // The path the first included track will get: the destination as shown, the album folder
    // and the file name, named as the rip names them.
    static QString savePathPreview(const AlbumInfo &album, const QSet<qint64> &includedTracks,
                                   const QString &destinationDisplayPath, FolderLayout layout, AudioFormat format);

    QString savePathPreview() const;

signals:
    // Controls were made anew after the step was shown; the sheet puts its footer after them again.
    void controlsRebuilt();

protected:
    void changeEvent(QEvent *event) override;

private:
    QWidget *makeForm();
    void applyColors();
    QWidget *makeTrackList();
    void editAlbum(const std::function<void(AlbumInfo &)> &change);
    void refreshAlbum();
    void refreshCover();
    void refreshDestination();
    void refreshPreview();
    void rebuildTracks();
    void refreshTrackTitles();

    QPointer<AppModel> m_model;
    CoverView *m_cover;
    QLineEdit *m_artist;
    QLineEdit *m_title;
    QLineEdit *m_year;
    QLineEdit *m_genre;
    QWidget *m_notice;
    QLabel *m_noticeSymbol;
    QLabel *m_noticeText;
    QList<QLabel *> m_captions;
    ElidedLinkButton *m_folder;
    QComboBox *m_layout;
    QPlainTextEdit *m_preview;
    QLabel *m_format;
    QVBoxLayout *m_trackRows;
    QWidget *m_trackList;
    QList<std::pair<qint64, QLineEdit *>> m_trackFields;
};

} // namespace lookupsheet

} // namespace ripwell
