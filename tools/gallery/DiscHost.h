#pragma once

// What the pictures of the disc screen, the lookup sheet and the main window share: the picture's
// widget, which owns a real application model over stand-ins, and a twelve-track album filled in
// as after a MusicBrainz suggestion.

#include "Gallery.h"

#include "support/DiscScreenModel.h"
#include "support/SolidImage.h"
#include "views/disc/LookupSheet.h"

#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace ripwell::gallery {

// A picture's widget: it owns the model the screen shows, and lets the screen go first.
class DiscHost : public QWidget {
public:
    DiscHost() : model(fixture.make())
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        addBusyCheck(this, [this] { return fixture.busy(); });
    }
    ~DiscHost() override
    {
        // The screen observes the model: it goes before the model does.
        for (QWidget *child : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            delete child;
    }

    void show(QWidget *screen, QSize size)
    {
        layout()->addWidget(screen);
        resize(size);
    }

    testsupport::DiscScreenModel fixture;
    AppModel &model;
};

inline const QStringList kAlbumTitles = {
    QStringLiteral("Morning Tide"),  QStringLiteral("Salt & Cedar"),    QStringLiteral("The Long Way Round"),
    QStringLiteral("Lanterns"),      QStringLiteral("Paper Boats"),     QStringLiteral("Northbound"),
    QStringLiteral("Quiet Harbour"), QStringLiteral("Undertow"),        QStringLiteral("Glass Houses"),
    QStringLiteral("Small Hours"),   QStringLiteral("Driftwood Waltz"), QStringLiteral("Homeward"),
};

// Puts a twelve-track disc in the drive and waits for the background lookup to answer (the
// stand-in server knows no disc unless told otherwise).
inline void insertDisc(testsupport::DiscScreenModel &stage)
{
    stage.insert(testsupport::DiscScreenModel::disc(12, 242.6));
    if (!QTest::qWaitFor([&] { return stage.model->metadataStatus() != MetadataStatus::searching; }, 5000))
        qWarning("the background lookup never answered");
}
inline void insertDisc(DiscHost &host)
{
    insertDisc(host.fixture);
}

// A twelve-track disc with its album filled in and a cover, as after a MusicBrainz suggestion.
inline void insertAlbum(testsupport::DiscScreenModel &stage, MetadataStatus status = MetadataStatus::suggested)
{
    // The background lookup answers first, so that the status set below is the one pictured.
    insertDisc(stage);
    AppModel &model = *stage.model;
    AlbumInfo album = model.album();
    album.title = QStringLiteral("Harbour Lights");
    album.artist = QStringLiteral("The Marram Quartet");
    album.genre = QStringLiteral("Folk");
    album.year = QStringLiteral("2019");
    for (int i = 0; i < album.tracks.size() && i < kAlbumTitles.size(); ++i)
        album.tracks[i].title = kAlbumTitles[i];
    album.tracks[4].artist = QStringLiteral("Ina Falk");
    model.setAlbum(album);
    model.setCoverData(testsupport::solidImage(600, 600, "PNG", QColor(0x2f, 0x6f, 0x8f)));
    model.setMetadataStatus(status);
}
inline void insertAlbum(DiscHost &host, MetadataStatus status = MetadataStatus::suggested)
{
    insertAlbum(host.fixture, status);
}

// The album's title, artist and track titles as long as some are (after insertAlbum).
inline void giveLongTexts(DiscHost &host)
{
    AlbumInfo album = host.model.album();
    album.title = longTitle();
    album.artist = longArtist();
    for (int i = 0; i < album.tracks.size(); i += 2)
        album.tracks[i].title = longTrackTitle();
    album.tracks[1].artist = longArtist();
    host.model.setAlbum(album);
}

// The lookup sheet of the host's open lookup, embedded in the picture's widget rather than a
// window of its own.
inline LookupSheet *showLookupSheet(DiscHost &host)
{
    auto *sheet = new LookupSheet(*host.model.lookup(), host.model);
    // Where the sheet put the keyboard as a window of its own; moved into the picture's window,
    // which knows nothing of it, the first field would take it when that window shows.
    QPointer<QWidget> start = sheet->focusWidget();
    sheet->setWindowFlags(Qt::Widget);
    host.show(sheet, QSize(LookupSheet::sheetWidth, LookupSheet::sheetHeight));
    if (start)
        start->setFocus(Qt::OtherFocusReason);
    return sheet;
}

} // namespace ripwell::gallery
