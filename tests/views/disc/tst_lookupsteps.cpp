#include "views/disc/AlbumStep.h"
#include "views/disc/CandidateRow.h"
#include "views/disc/CoverStep.h"
#include "views/disc/LookupConfirmStep.h"
#include "views/disc/ThumbnailLoader.h"

#include <QLocale>
#include <QTest>

using namespace ripwell;
using ripwell::lookupsheet::ConfirmStep;

namespace {

ReleaseCandidate candidate(qint64 trackCount, QString date, QString country, qint64 discNumber, qint64 discCount)
{
    ReleaseCandidate c;
    c.id = QStringLiteral("release#1");
    c.title = QStringLiteral("Album");
    c.artist = QStringLiteral("Artist");
    c.trackCount = trackCount;
    c.date = std::move(date);
    c.country = std::move(country);
    c.discNumber = discNumber;
    c.discCount = discCount;
    return c;
}

CoverOption option(int n, const QString &source = QStringLiteral("This Release"))
{
    return CoverOption{QUrl(QStringLiteral("https://archive.test/%1-500.jpg").arg(n)),
                       QUrl(QStringLiteral("https://archive.test/%1.jpg").arg(n)), source};
}

AlbumInfo album(QString artist, QString title, QList<TrackInfo> tracks)
{
    AlbumInfo a;
    a.artist = std::move(artist);
    a.title = std::move(title);
    a.tracks = std::move(tracks);
    return a;
}

QList<TrackInfo> songs(std::initializer_list<qint64> numbers)
{
    QList<TrackInfo> list;
    for (qint64 n : numbers)
        list.append(TrackInfo{n, QStringLiteral("Song %1").arg(n), QString()});
    return list;
}

using Tile = CoverStep::Tile;

} // namespace

class TestLookupSteps : public QObject {
    Q_OBJECT

private slots:
    void candidateDetails_data()
    {
        QTest::addColumn<ReleaseCandidate>("candidate");
        QTest::addColumn<QString>("details");
        QTest::newRow("count only") << candidate(12, {}, {}, 1, 1) << "12 tracks";
        QTest::newRow("with subtitle") << candidate(9, "1997-05-21", "GB", 1, 1) << "9 tracks · 1997 · GB";
        QTest::newRow("second of two discs") << candidate(14, "2001", {}, 2, 2) << "14 tracks · 2001 · Disc 2 of 2";
        QTest::newRow("no subtitle, two discs") << candidate(10, {}, {}, 1, 2) << "10 tracks · Disc 1 of 2";
        ReleaseCandidate fetched = candidate(12, {}, {}, 1, 1);
        fetched.tracks = songs({1, 2});
        QTest::newRow("count is the medium's, not the fetched list's") << fetched << "12 tracks";
    }

    void candidateDetails()
    {
        QFETCH(ReleaseCandidate, candidate);
        QFETCH(QString, details);
        QCOMPARE(CandidateRow::details(candidate), details);
    }

    void matchBadge_data()
    {
        QTest::addColumn<ReleaseCandidate::Match>("match");
        QTest::addColumn<std::optional<QString>>("badge");
        QTest::newRow("exact") << ReleaseCandidate::Match::exact << std::optional<QString>("Exact Match");
        QTest::newRow("similar") << ReleaseCandidate::Match::similar << std::optional<QString>("Similar");
        QTest::newRow("search") << ReleaseCandidate::Match::search << std::optional<QString>();
        QTest::newRow("stub") << ReleaseCandidate::Match::stub << std::optional<QString>("Unverified");
    }

    void matchBadge()
    {
        QFETCH(ReleaseCandidate::Match, match);
        QFETCH(std::optional<QString>, badge);
        QCOMPARE(CandidateRow::matchBadge(match), badge);
    }

    void albumStatus_data()
    {
        QTest::addColumn<bool>("searching");
        QTest::addColumn<bool>("error");
        QTest::addColumn<bool>("candidates");
        QTest::addColumn<AlbumStep::Status>("status");
        QTest::newRow("spinner hides error and list") << true << true << true << AlbumStep::Status::searching;
        QTest::newRow("error hides list") << false << true << true << AlbumStep::Status::error;
        QTest::newRow("list") << false << false << true << AlbumStep::Status::candidates;
        QTest::newRow("nothing") << false << false << false << AlbumStep::Status::noMatches;
    }

    void albumStatus()
    {
        QFETCH(bool, searching);
        QFETCH(bool, error);
        QFETCH(bool, candidates);
        QFETCH(AlbumStep::Status, status);
        QCOMPARE(AlbumStep::status(searching, error, candidates), status);
    }

    void coverTiles_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("custom");
        QTest::addColumn<std::optional<CoverOption>>("currentInList");
        QTest::addColumn<QList<CoverOption>>("covers");
        QTest::addColumn<std::optional<CoverOption>>("selected");
        QTest::addColumn<QList<Tile>>("tiles");

        const std::optional<QByteArray> bytes = QByteArray("cover");
        const std::optional<QByteArray> none;
        const QList<CoverOption> two = {option(1), option(2, QStringLiteral("This Album"))};
        const Tile current{true, std::nullopt, QStringLiteral("Current Cover"), true};
        const Tile currentOff{true, std::nullopt, QStringLiteral("Current Cover"), false};

        QTest::newRow("no cover, first preselected")
            << none << std::optional<CoverOption>() << two << std::optional(option(1))
            << QList<Tile>{{false, option(1), "This Release", true},
                           {false, option(2, "This Album"), "This Album", false}};
        QTest::newRow("present cover is the first listed")
            << bytes << std::optional(option(1)) << two << std::optional<CoverOption>()
            << QList<Tile>{{false, option(1), "This Release", true},
                           {false, option(2, "This Album"), "This Album", false}};
        QTest::newRow("present cover from elsewhere")
            << bytes << std::optional<CoverOption>() << two << std::optional<CoverOption>()
            << QList<Tile>{current,
                           {false, option(1), "This Release", false},
                           {false, option(2, "This Album"), "This Album", false}};
        QTest::newRow("listed tile clicked, current stays")
            << bytes << std::optional<CoverOption>() << two << std::optional(option(2, "This Album"))
            << QList<Tile>{currentOff,
                           {false, option(1), "This Release", false},
                           {false, option(2, "This Album"), "This Album", true}};
        QTest::newRow("entered by hand with a cover") << bytes << std::optional<CoverOption>() << QList<CoverOption>()
                                                      << std::optional<CoverOption>() << QList<Tile>{current};
        QTest::newRow("no cover at all") << none << std::optional<CoverOption>() << two << std::optional<CoverOption>()
                                         << QList<Tile>{{false, option(1), "This Release", false},
                                                        {false, option(2, "This Album"), "This Album", false}};
        QTest::newRow("empty bytes are no cover")
            << std::optional<QByteArray>(QByteArray()) << std::optional<CoverOption>() << QList<CoverOption>()
            << std::optional<CoverOption>() << QList<Tile>();
    }

    void coverTiles()
    {
        QFETCH(std::optional<QByteArray>, custom);
        QFETCH(std::optional<CoverOption>, currentInList);
        QFETCH(QList<CoverOption>, covers);
        QFETCH(std::optional<CoverOption>, selected);
        QFETCH(QList<Tile>, tiles);
        QCOMPARE(CoverStep::tiles(custom, currentInList, covers, selected), tiles);
    }

    void coverOverlay_data()
    {
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("covers");
        QTest::addColumn<bool>("custom");
        QTest::addColumn<CoverStep::Overlay>("overlay");
        QTest::newRow("loading wins") << true << false << false << CoverStep::Overlay::loading;
        QTest::newRow("nothing to choose") << false << false << false << CoverStep::Overlay::noCovers;
        QTest::newRow("only the current cover") << false << false << true << CoverStep::Overlay::none;
        QTest::newRow("listed") << false << true << false << CoverStep::Overlay::none;
    }

    void coverOverlay()
    {
        QFETCH(bool, loading);
        QFETCH(bool, covers);
        QFETCH(bool, custom);
        QFETCH(CoverStep::Overlay, overlay);
        QCOMPARE(CoverStep::overlay(loading, covers, custom), overlay);
    }

    void notice_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("title");
        QTest::addColumn<std::optional<QString>>("notice");
        const auto both = [](const QString &list) {
            return std::optional<QString>(
                QStringLiteral("Not found, so this will be saved as %1. You can type the details here.").arg(list));
        };
        QTest::newRow("both empty, C locale")
            << "C" << QString() << QString() << both(QStringLiteral("Unknown Artist and Unknown Album"));
        QTest::newRow("both empty, POSIX locale")
            << "POSIX" << QString() << QString() << both(QStringLiteral("Unknown Artist and Unknown Album"));
        QTest::newRow("both empty, English")
            << "en_GB" << QString() << QString() << both(QStringLiteral("Unknown Artist and Unknown Album"));
        QTest::newRow("both empty, German")
            << "de_DE" << QString() << QString() << both(QStringLiteral("Unknown Artist und Unknown Album"));
        QTest::newRow("title empty")
            << "C"
            << "Band" << QString()
            << std::optional<QString>(
                   "Not found, so this will be saved as Unknown Album. You can type the details here.");
        QTest::newRow("artist empty")
            << "C" << QString() << "Album"
            << std::optional<QString>(
                   "Not found, so this will be saved as Unknown Artist. You can type the details here.");
        QTest::newRow("spaces count as filled") << "C"
                                                << "  "
                                                << " " << std::optional<QString>();
        QTest::newRow("both filled") << "C"
                                     << "Band"
                                     << "Album" << std::optional<QString>();
    }

    void notice()
    {
        QFETCH(QString, locale);
        QFETCH(QString, artist);
        QFETCH(QString, title);
        QFETCH(std::optional<QString>, notice);
        const QLocale before;
        QLocale::setDefault(QLocale(locale));
        const std::optional<QString> shown = ConfirmStep::notice(album(artist, title, {}));
        QLocale::setDefault(before);
        QCOMPARE(shown, notice);
    }

    void savePathPreview_data()
    {
        QTest::addColumn<AlbumInfo>("album");
        QTest::addColumn<QSet<qint64>>("included");
        QTest::addColumn<FolderLayout>("layout");
        QTest::addColumn<AudioFormat>("format");
        QTest::addColumn<QString>("preview");

        const AlbumInfo plain = album("Artist", "Album", songs({1, 2, 3}));
        QTest::newRow("artist and album") << plain << QSet<qint64>{1, 2, 3} << FolderLayout::artistAlbum
                                          << AudioFormat::mp3 << "Music/CD Rips/Artist/Album/01 Song 1.mp3";
        AlbumInfo dated = plain;
        dated.year = QStringLiteral("1997-05-21");
        QTest::newRow("year layout") << dated << QSet<qint64>{2, 3} << FolderLayout::artistYearAlbum
                                     << AudioFormat::flac << "Music/CD Rips/Artist/1997 - Album/02 Song 2.flac";
        QTest::newRow("flat") << plain << QSet<qint64>{3} << FolderLayout::flat << AudioFormat::aac
                              << "Music/CD Rips/03 Song 3.m4a";
        QTest::newRow("apple lossless") << plain << QSet<qint64>{1} << FolderLayout::album << AudioFormat::alac
                                        << "Music/CD Rips/Album/01 Song 1.m4a";
        AlbumInfo second = plain;
        second.discNumber = 2;
        second.discCount = 2;
        QTest::newRow("second disc") << second << QSet<qint64>{1} << FolderLayout::artistAlbum << AudioFormat::mp3
                                     << "Music/CD Rips/Artist/Album/2-01 Song 1.mp3";
        AlbumInfo compilation = plain;
        compilation.isCompilation = true;
        compilation.tracks[0].artist = QStringLiteral("Guest");
        QTest::newRow("compilation") << compilation << QSet<qint64>{1} << FolderLayout::artistAlbum << AudioFormat::mp3
                                     << "Music/CD Rips/Artist/Album/01 Guest - Song 1.mp3";
        QTest::newRow("none included") << plain << QSet<qint64>() << FolderLayout::artistAlbum << AudioFormat::mp3
                                       << "Music/CD Rips/Artist/Album/01 Song 1.mp3";
        QTest::newRow("no tracks") << album("Artist", "Album", {}) << QSet<qint64>{1} << FolderLayout::artistAlbum
                                   << AudioFormat::mp3 << "Music/CD Rips/Artist/Album";
        AlbumInfo blank = album(QString(), QString(), {TrackInfo{1, QStringLiteral("  "), QString()}});
        QTest::newRow("blank names") << blank << QSet<qint64>{1} << FolderLayout::artistAlbum << AudioFormat::mp3
                                     << "Music/CD Rips/Unknown Artist/Unknown Album/01 Track 1.mp3";
        AlbumInfo hostile = album("AC/DC", "..", {TrackInfo{1, QStringLiteral("a/b:c"), QString()}});
        QTest::newRow("names from the service can't leave the folder")
            << hostile << QSet<qint64>{1} << FolderLayout::artistAlbum << AudioFormat::mp3
            << "Music/CD Rips/AC-DC/Untitled/01 a-b-c.mp3";
    }

    void savePathPreview()
    {
        QFETCH(AlbumInfo, album);
        QFETCH(QSet<qint64>, included);
        QFETCH(FolderLayout, layout);
        QFETCH(AudioFormat, format);
        QFETCH(QString, preview);
        QCOMPARE(ConfirmStep::savePathPreview(album, included, QStringLiteral("Music/CD Rips"), layout, format),
                 preview);
    }

    void allowedThumbnailAddresses_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << QUrl("https://archive.org/x.jpg") << true;
        QTest::newRow("plain http elsewhere") << QUrl("http://example.com/x.jpg") << false;
        QTest::newRow("user info") << QUrl("https://user:pw@archive.org/x.jpg") << false;
        QTest::newRow("file") << QUrl("file:///etc/passwd") << false;
        QTest::newRow("the configured archive") << QUrl("http://127.0.0.1:8123/caa/x.jpg") << true;
        QTest::newRow("another port") << QUrl("http://127.0.0.1:8124/caa/x.jpg") << false;
    }

    void allowedThumbnailAddresses()
    {
        QFETCH(QUrl, url);
        QFETCH(bool, allowed);
        QCOMPARE(ThumbnailLoader::isAllowed(url, QUrl("http://127.0.0.1:8123/caa/")), allowed);
    }
};

QTEST_MAIN(TestLookupSteps)
#include "tst_lookupsteps.moc"
