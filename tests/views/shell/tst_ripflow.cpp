// Ripping a CD through the main window, the way a user does it: the inserted disc is found on the
// loopback MusicBrainz, "Rip CD" opens the lookup sheet, its three steps are passed with their
// buttons, the real rip engine reads the disc, and the rip report shows what was saved. The disc
// is a folder volume of three short synthesized tracks; the library is a temporary folder.

#include "app/AppTestSupport.h"
#include "engine/RipReport.h"
#include "support/CDVolumeFixture.h"
#include "support/ScriptedRipEngine.h"
#include "support/SolidImage.h"
#include "views/disc/CoverTile.h"
#include "views/disc/LookupSheet.h"
#include "views/disc/RipReportSheet.h"
#include "views/kit/focus/ButtonKeys.h"
#include "views/kit/text/ElidedLabel.h"
#include "views/kit/SheetPresenter.h"
#include "views/shell/MainToolbar.h"
#include "views/shell/MainWindow.h"
#include "views/shell/RipwellApp.h"
#include "views/shell/RootView.h"

#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QtTest>

#include <taglib/fileref.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>

using namespace ripwell;
using namespace apptest;

namespace {

constexpr int kWait = 30000;

const QString kArtist = QStringLiteral("The Quiet Tides");
const QString kAlbum = QStringLiteral("Harbour Lights");
const QStringList kTitles{QStringLiteral("Low Water"), QStringLiteral("Signal Fires"), QStringLiteral("Last Ferry")};

// The visible, enabled push button under `root` whose text or accessible name is `name`; none
// while there is no such button (the lookup sheet makes its footer anew at every step).
QPushButton *button(QWidget *root, const QString &name)
{
    if (!root)
        return nullptr;
    const QList<QPushButton *> buttons = root->findChildren<QPushButton *>();
    for (QPushButton *candidate : buttons) {
        if ((candidate->text() == name || candidate->accessibleName() == name) && candidate->isVisible()
            && candidate->isEnabled())
            return candidate;
    }
    return nullptr;
}

// The captions of the cover tiles on show, in no particular order.
QStringList tileCaptions(QWidget *root)
{
    QStringList captions;
    const QList<CoverTile *> tiles = root->findChildren<CoverTile *>();
    for (const CoverTile *tile : tiles) {
        if (tile->isVisible())
            captions.append(tile->caption());
    }
    return captions;
}

CoverTile *tile(QWidget *root, const QString &caption)
{
    const QList<CoverTile *> tiles = root->findChildren<CoverTile *>();
    for (CoverTile *tile : tiles) {
        if (tile->isVisible() && tile->caption() == caption)
            return tile;
    }
    return nullptr;
}

// Whether a widget under `root` shows `text`: as a label's text or as its accessible name (the
// painted statistics of the report are named "Title: value").
bool shows(QWidget *root, const QString &text)
{
    const QList<QWidget *> widgets = root->findChildren<QWidget *>();
    return std::any_of(widgets.cbegin(), widgets.cend(), [&](const QWidget *widget) {
        if (!widget->isVisible())
            return false;
        if (const auto *label = qobject_cast<const QLabel *>(widget); label && label->text() == text)
            return true;
        if (const auto *label = qobject_cast<const ElidedLabel *>(widget); label && label->text() == text)
            return true;
        return widget->accessibleName() == text;
    });
}

// What MusicBrainz answers for the disc: one release carrying the disc's ID. It says nothing of
// its own front cover, so that the album step asks for no thumbnail outside this machine.
QByteArray releaseForDisc(const QString &discID)
{
    QJsonArray tracks;
    for (int i = 0; i < kTitles.size(); ++i)
        tracks.append(
            QJsonObject{{"number", QString::number(i + 1)}, {"title", kTitles[i]}, {"artist-credit", credit(kArtist)}});
    const QJsonObject medium{{"position", 1},
                             {"format", "CD"},
                             {"track-count", kTitles.size()},
                             {"discs", QJsonArray{QJsonObject{{"id", discID}}}},
                             {"tracks", tracks}};
    const QJsonObject release{{"id", mbid(7)},
                              {"title", kAlbum},
                              {"date", "2004-03-08"},
                              {"artist-credit", credit(kArtist)},
                              {"release-group", QJsonObject{{"id", groupID(7)}}},
                              {"media", QJsonArray{medium}}};
    return QJsonDocument(QJsonObject{{"id", discID}, {"releases", QJsonArray{release}}}).toJson(QJsonDocument::Compact);
}

// The archive's listing of the release: one front image with its thumbnails.
QByteArray coverListing(const HttpTestServer &server)
{
    const QString image = server.url(QStringLiteral("/caa/img/front.png")).toString();
    const QJsonObject thumbnails{{"small", image}, {"large", image}, {"500", image}};
    const QJsonObject entry{{"image", image}, {"front", true}, {"thumbnails", thumbnails}};
    return QJsonDocument(QJsonObject{{"images", QJsonArray{entry}}}).toJson(QJsonDocument::Compact);
}

HttpTestServer::Answer imageAnswer(const QByteArray &bytes)
{
    HttpTestServer::Answer answer;
    answer.headers = {{"Content-Type", "image/png"}};
    answer.body = bytes;
    return answer;
}

} // namespace

class RipFlowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void ripsTheDiscThroughTheWindow();
    void keysStayWithTheRipTheyStarted();
};

void RipFlowTest::initTestCase()
{
    // The application's own settings file is never the user's.
    QStandardPaths::setTestModeEnabled(true);
}

void RipFlowTest::ripsTheDiscThroughTheWindow()
{
    Harness harness;
    const QString library = harness.libraryPath();
    QVERIFY(QDir().mkpath(library));
    harness.setDestination(library);

    // Three tracks of two to three seconds.
    const testsupport::CDVolume volume = testsupport::writeCDVolume(
        harness.dir.filePath(QStringLiteral("Disc")), testsupport::makeDisc(testsupport::DiscLayout::plainAudio));
    const QString discID = AudioDisc::load(volume.url).id();
    const QString release = QStringLiteral("/caa/release/") + mbid(7);
    const QByteArray cover = testsupport::solidImage(64, 64);
    harness.server.setAnswer(QStringLiteral("/ws/2/discid/") + discID,
                             HttpTestServer::Answer::json(releaseForDisc(discID)));
    harness.server.setAnswer(groupPath(7), HttpTestServer::Answer::json(genreAnswer(QStringLiteral("folk"))));
    harness.server.setAnswer(release + QStringLiteral("/front-1200"), imageAnswer(cover));
    harness.server.setAnswer(release, HttpTestServer::Answer::json(coverListing(harness.server)));
    harness.server.setAnswer(QStringLiteral("/caa/img/front.png"), imageAnswer(cover));
    harness.cdVolume = volume.url;
    harness.make();

    RipwellApp::Options options;
    options.makeModel = [&harness] { return std::move(harness.model); };
    options.alerts = &harness.alerts;
    options.quit = [] {};
    options.hasTray = [] { return false; };
    RipwellApp app(std::move(options));
    AppModel &model = app.model();
    MainWindow &window = app.mainWindow();
    window.show();
    SheetPresenter *sheets = window.sheets();

    // The disc is read and the suggestion arrives with its genre and its cover.
    QTRY_VERIFY_WITH_TIMEOUT(model.discState() == DiscState::ready(), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(model.metadataStatus(), MetadataStatus::suggested, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(model.album().genre, QStringLiteral("Folk"), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(model.coverData().has_value(), kWait);
    QCOMPARE(model.album().title, kAlbum);

    // "Rip CD" opens the lookup sheet on the album step, the release chosen.
    QPushButton *ripCD = button(window.rootView()->discScreen(), QStringLiteral("Rip CD"));
    QVERIFY(ripCD);
    QTest::mouseClick(ripCD, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(sheets->currentSheet(), int(MainWindow::lookupSheet), kWait);
    QPointer<QDialog> lookupSheet = sheets->currentDialog();
    QVERIFY(lookupSheet && lookupSheet->isVisible());
    QCOMPARE(lookupSheet->windowTitle(), QStringLiteral("Rip CD"));
    QVERIFY(model.lookup());
    QCOMPARE(model.lookup()->step(), LookupModel::Step::album);

    // "Continue": the cover step lists the archive's cover, which is the album's cover already.
    QTRY_VERIFY_WITH_TIMEOUT(button(lookupSheet, QStringLiteral("Continue")), kWait);
    QTest::mouseClick(button(lookupSheet, QStringLiteral("Continue")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(model.lookup()->step(), LookupModel::Step::cover, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!model.lookup()->isLoadingCovers(), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(tileCaptions(lookupSheet), QStringList{QStringLiteral("This Release")}, kWait);
    QVERIFY(tile(lookupSheet, QStringLiteral("This Release"))->isSelected());

    // "Continue" commits the choices (the button turns into a spinner meanwhile), then the
    // confirm step previews where the first track goes.
    QTRY_VERIFY_WITH_TIMEOUT(button(lookupSheet, QStringLiteral("Continue")), kWait);
    QTest::mouseClick(button(lookupSheet, QStringLiteral("Continue")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(button(lookupSheet, QStringLiteral("Start Ripping")), kWait);
    QCOMPARE(model.lookup()->step(), LookupModel::Step::confirm);
    QCOMPARE(model.coverData(), std::optional<QByteArray>(cover));
    auto *preview = lookupSheet->findChild<QPlainTextEdit *>(QStringLiteral("savePathPreview"));
    QVERIFY(preview);
    const QString albumFolder = library + QLatin1Char('/') + kArtist + QLatin1Char('/') + kAlbum;
    const QString firstFile = albumFolder + QStringLiteral("/01 Low Water.mp3");
    QCOMPARE(preview->toPlainText(), firstFile);
    QVERIFY(harness.alerts.shown.isEmpty());

    // "Start Ripping" closes the sheet and rips; the report follows.
    QTest::mouseClick(button(lookupSheet, QStringLiteral("Start Ripping")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(lookupSheet.isNull() || !lookupSheet->isVisible(), kWait);
    QVERIFY(!model.lookup());
    QTRY_VERIFY_WITH_TIMEOUT(model.presentedReport().has_value(), 3 * kWait);
    QTRY_COMPARE_WITH_TIMEOUT(sheets->currentSheet(), int(MainWindow::reportSheet), kWait);
    auto *report = qobject_cast<RipReportSheet *>(sheets->currentDialog());
    QVERIFY(report);
    QVERIFY(report->isVisible());
    QVERIFY(!model.rip().isRunning());
    QVERIFY(harness.alerts.shown.isEmpty());

    // A clean outcome for the album and each of its tracks.
    QVERIFY(shows(report, QStringLiteral("Rip Complete")));
    QVERIFY(shows(report, kArtist + QStringLiteral(" – ") + kAlbum));
    QVERIFY(shows(report, QStringLiteral("Tracks: 3 of 3")));
    QVERIFY(shows(report, QStringLiteral("Audio: 0:07")));
    QVERIFY(!shows(report, QStringLiteral("Tracks Failed: 0")));
    QCOMPARE(report->report().folder, std::optional<QUrl>(QUrl::fromLocalFile(albumFolder)));
    auto *table = report->findChild<QTableWidget *>();
    QVERIFY(table);
    QCOMPARE(table->rowCount(), kTitles.size());
    for (int row = 0; row < table->rowCount(); ++row) {
        QCOMPARE(table->item(row, 1)->text(), kTitles[row]);
        auto *outcome = qobject_cast<OutcomeLabel *>(table->cellWidget(row, 5));
        QVERIFY(outcome);
        QCOMPARE(outcome->text(), QStringLiteral("Done"));
    }

    // The files are where the preview said, named after their tracks and tagged as chosen.
    for (int i = 0; i < kTitles.size(); ++i) {
        const QString path =
            albumFolder + QStringLiteral("/%1 %2.mp3").arg(i + 1, 2, 10, QLatin1Char('0')).arg(kTitles[i]);
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        TagLib::MPEG::File file(QFile::encodeName(path).constData());
        QVERIFY(file.isValid());
        TagLib::ID3v2::Tag *tag = file.ID3v2Tag();
        QVERIFY(tag);
        QCOMPARE(QString::fromStdString(tag->album().to8Bit(true)), kAlbum);
        QCOMPARE(QString::fromStdString(tag->artist().to8Bit(true)), kArtist);
        QCOMPARE(QString::fromStdString(tag->title().to8Bit(true)), kTitles[i]);
        QCOMPARE(QString::fromStdString(tag->genre().to8Bit(true)), QStringLiteral("Folk"));
        QVERIFY(tag->frameListMap().contains("APIC"));
    }
    QVERIFY(QFileInfo::exists(firstFile));

    // "Done" closes the report.
    QPushButton *done = button(report, QStringLiteral("Done"));
    QVERIFY(done);
    QTest::mouseClick(done, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(sheets->currentSheet(), -1, kWait);
    QVERIFY(!model.presentedReport());
}

// Through the rip by keys alone: Return on "Rip CD", on each step's default button, on "Start
// Ripping". Once the sheet closes, the keyboard is with the rip it started, on the disc screen
// (its Cancel, where the disabled "Rip CD" was), not at the window's first control, the
// toolbar's switch.
void RipFlowTest::keysStayWithTheRipTheyStarted()
{
    // Return presses the focused button, as in the program.
    installButtonKeys();
    Harness harness;
    const QString library = harness.libraryPath();
    QVERIFY(QDir().mkpath(library));
    harness.setDestination(library);
    const testsupport::CDVolume volume = testsupport::writeCDVolume(
        harness.dir.filePath(QStringLiteral("Disc")), testsupport::makeDisc(testsupport::DiscLayout::plainAudio));
    const QString discID = AudioDisc::load(volume.url).id();
    harness.server.setAnswer(QStringLiteral("/ws/2/discid/") + discID,
                             HttpTestServer::Answer::json(releaseForDisc(discID)));
    harness.server.setAnswer(groupPath(7), HttpTestServer::Answer::json(genreAnswer(QStringLiteral("folk"))));
    harness.cdVolume = volume.url;
    harness.make();
    // The rip runs until this test ends it, however fast the machine.
    testsupport::ScriptedRipEngine engine;
    harness.model->rip().setEngineStart(engine.starter());

    RipwellApp::Options options;
    options.makeModel = [&harness] { return std::move(harness.model); };
    options.alerts = &harness.alerts;
    options.quit = [] {};
    options.hasTray = [] { return false; };
    RipwellApp app(std::move(options));
    AppModel &model = app.model();
    MainWindow &window = app.mainWindow();
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    SheetPresenter *sheets = window.sheets();
    QWidget *discScreen = window.rootView()->discScreen();

    // Tab reaches "Rip CD" once the disc shows.
    QTRY_VERIFY_WITH_TIMEOUT(model.discState() == DiscState::ready(), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(model.metadataStatus(), MetadataStatus::suggested, kWait);
    QPushButton *ripCD = button(discScreen, QStringLiteral("Rip CD"));
    QVERIFY(ripCD);
    for (int stop = 0; stop < 40 && QApplication::focusWidget() != ripCD; ++stop)
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), ripCD);
    QTest::keyClick(ripCD, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(sheets->currentSheet(), int(MainWindow::lookupSheet), kWait);
    QPointer<QDialog> lookupSheet = sheets->currentDialog();
    QVERIFY(lookupSheet);

    // Return where each step puts the keyboard presses its default button.
    const auto pressReturnFor = [&](const QString &name) {
        QTRY_VERIFY_WITH_TIMEOUT(button(lookupSheet, name) && button(lookupSheet, name)->isDefault(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() && lookupSheet->isAncestorOf(QApplication::focusWidget()),
                                 kWait);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    };
    pressReturnFor(QStringLiteral("Continue"));
    QTRY_COMPARE_WITH_TIMEOUT(model.lookup()->step(), LookupModel::Step::cover, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!model.lookup()->isLoadingCovers(), kWait);
    pressReturnFor(QStringLiteral("Continue"));
    QTRY_COMPARE_WITH_TIMEOUT(model.lookup()->step(), LookupModel::Step::confirm, kWait);
    pressReturnFor(QStringLiteral("Start Ripping"));
    QTRY_VERIFY_WITH_TIMEOUT(lookupSheet.isNull() || !lookupSheet->isVisible(), kWait);
    QVERIFY(model.rip().isRunning());

    QPushButton *cancel = button(discScreen, QStringLiteral("Cancel"));
    QVERIFY(cancel);
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), cancel, kWait);
    auto *toolbar = window.findChild<MainToolbar *>();
    QVERIFY(toolbar && !toolbar->isAncestorOf(QApplication::focusWidget()));

    engine.finish(model.rip());
    QVERIFY(!model.rip().isRunning());
}

QTEST_MAIN(RipFlowTest)
#include "tst_ripflow.moc"
