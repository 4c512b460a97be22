// States of the rip options panel and the rip report sheet.

#include "Gallery.h"

#include "app/Preferences.h"
#include "app/RipSession.h"
#include "engine/AsyncStream.h"
#include "engine/RipEvent.h"
#include "engine/RipJob.h"
#include "views/disc/RipOptionsView.h"
#include "views/shell/RootView.h"
#include "views/disc/RipReportSheet.h"

#include <QDir>
#include <QSettings>
#include <QUuid>
#include <QVBoxLayout>

namespace ripwell::gallery {

namespace {

// As wide as the panel stands in the main window; tall enough to show every section.
constexpr QSize kPanelSize(RootView::optionsPanelWidth, 1000);

// The lengths are looked up by n - 1, so the array and the loop's upper bound have to change
// together.
AudioDisc twelveTrackDisc()
{
    AudioDisc disc;
    const double lengths[] = {212, 187, 245, 301, 198, 176, 263, 224, 189, 240, 205, 331};
    for (qint64 n = 1; n <= 12; ++n)
        disc.tracks.append(
            AudioDisc::Track{n, lengths[n - 1], QUrl::fromLocalFile(QStringLiteral("/cd/%1.aiff").arg(n)), {}, {}});
    return disc;
}

// Both ends are included, so numbers(1, 12) gives the twelve track numbers of the disc above. The
// set is empty when `from` is greater than `to`.
QSet<qint64> numbers(qint64 from, qint64 to)
{
    QSet<qint64> set;
    for (qint64 n = from; n <= to; ++n)
        set.insert(n);
    return set;
}

// A page that owns the panel's models: settings in a file of their own that goes with the page.
struct OptionsPage {
    std::unique_ptr<QWidget> page = std::make_unique<QWidget>();
    // These plain pointers are made with the page as parent, not owned by this struct. They stay
    // good after finish() has handed the page over, for as long as that widget lives.
    QSettings *defaults;
    Preferences *preferences;
    RipSession *rip;
    RipOptionsView *view = nullptr;

    OptionsPage()
    {
        // A fresh UUID in the name keeps two pages from sharing settings, so what one state sets
        // can't show up in another.
        const QString file = QDir::temp().filePath(
            QStringLiteral("ripwell-gallery-%1.ini").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
        defaults = new QSettings(file, QSettings::IniFormat, page.get());
        // The lambda keeps its own copy of the path, because this struct is long gone when the
        // page is destroyed.
        QObject::connect(page.get(), &QObject::destroyed, [file] { QFile::remove(file); });
        preferences = new Preferences(*defaults, page.get());
        preferences->setDestination(QUrl::fromLocalFile(QDir::homePath() + QStringLiteral("/Music/CD Rips")));
        rip = new RipSession(page.get());
    }

    // Call it once and last: it builds the view over the preferences and the rip as the state has
    // set them, then gives the page away and leaves `page` null.
    std::unique_ptr<QWidget> finish(std::optional<qint64> freeBytes = 500'000'000'000, bool withDisc = true)
    {
        view = new RipOptionsView(*preferences, *rip, page.get());
        // A fixed answer for whatever folder is asked about makes the picture independent of the
        // disk it is taken on.
        view->setCapacityReader([freeBytes](const QUrl &) { return freeBytes; });
        if (withDisc) {
            view->setDisc(twelveTrackDisc());
            view->setIncludedTracks(numbers(1, 12));
        }
        auto *layout = new QVBoxLayout(page.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        page->resize(kPanelSize);
        // The move has to be spelled out: `page` is a member, not a local variable, so a plain
        // return would try to copy the unique_ptr and not compile.
        return std::move(page);
    }
};

// The condition handed over with the panel states that show a disc. It holds once the view has a
// figure for free space, and fails on a page that has no such view.
bool freeSpaceRead(QWidget *page)
{
    auto *view = page->findChild<RipOptionsView *>();
    return view && view->availableBytes().has_value();
}

const Registration mp3Vbr(
    QStringLiteral("options/mp3-vbr"),
    [] {
        OptionsPage page;
        return page.finish();
    },
    freeSpaceRead);

const Registration mp3CbrCustom(
    QStringLiteral("options/mp3-cbr-custom"),
    [] {
        OptionsPage page;
        EncodingSettings settings;
        settings.mp3Mode = MP3Mode::cbr;
        settings.mp3Bitrate = 192;
        settings.channelMode = ChannelMode::mono;
        page.preferences->setEncoding(settings);
        return page.finish();
    },
    freeSpaceRead);

// The one panel state without a disc, and the one registered without freeSpaceRead. The preset is
// picked by its position in the list, here as in the states below, so a reordered list changes the
// picture without an error.
const Registration aac(QStringLiteral("options/aac"), [] {
    OptionsPage page;
    page.preferences->setEncoding(EncodingPreset::all()[4].settings);
    return page.finish(500'000'000'000, false);
});

const Registration flac(
    QStringLiteral("options/flac"),
    [] {
        OptionsPage page;
        page.preferences->setEncoding(EncodingPreset::all()[6].settings);
        page.preferences->setLayout(FolderLayout::flat);
        return page.finish();
    },
    freeSpaceRead);

// Two things are pushed at once: 120,400,000 free bytes in place of the usual 500,000,000,000, and
// a destination path long enough to strain its row.
const Registration spaceWarning(
    QStringLiteral("options/space-warning"),
    [] {
        OptionsPage page;
        page.preferences->setEncoding(EncodingPreset::all()[5].settings);
        page.preferences->setDestination(QUrl::fromLocalFile(
            QStringLiteral("/media/backup-drive/Shared Music Archive/Ripped from CDs/Flac and Lossless")));
        return page.finish(120'400'000);
    },
    freeSpaceRead);

const Registration duringRip(
    QStringLiteral("options/during-rip"),
    [] {
        OptionsPage page;
        // An engine whose events never end keeps the rip running for as long as the page lives.
        auto events = std::make_shared<std::optional<AsyncStream<RipEvent>::Continuation>>();
        // The continuation is kept in a shared pointer that the lambdas hold, so it outlasts this
        // function's own `events`. The stream needs an explicit move because a structured binding
        // isn't moved from on return by itself.
        page.rip->setEngineStart([events](RipJob) {
            auto [stream, continuation] = AsyncStream<RipEvent>::create();
            *events = continuation;
            return std::move(stream);
        });
        RipJob job;
        job.tracks = twelveTrackDisc().tracks;
        job.album.title = QStringLiteral("Album");
        page.rip->start(job, [events](RipSession::Summary) {});
        // The rip is started before this call, so the view is built over a session that already
        // has its job.
        return page.finish();
    },
    freeSpaceRead);

// MARK: Report

RipReport::Entry entry(qint64 number, const QString &title, double duration, RipReport::Outcome outcome,
                       qint64 retries = 0, qint64 rereads = 0)
{
    // Size and time depend on the outcome. A ripped track of 95 gets 95 × 245 × 125 = 2,909,375
    // bytes and 95 / 9.3, about 10.2, seconds; a failed one gets 41 seconds and no bytes; any
    // other outcome sets neither.
    RipReport::Entry e;
    e.number = number;
    e.title = title;
    e.duration = duration;
    if (outcome.isRipped()) {
        e.bytes = qint64(duration * 245 * 125);
        e.ripSeconds = duration / 9.3;
    } else if (outcome.isFailed()) {
        e.ripSeconds = 41;
    }
    e.readRetries = retries;
    e.rereads = rereads;
    // Moved last, since the tests above still read it.
    e.outcome = std::move(outcome);
    return e;
}

// Nine tracks, all ripped with a good result. The report states start from their own copy and
// change what they need, so an edit here shows in all of them.
RipReport baseReport()
{
    RipReport report;
    report.albumTitle = QStringLiteral("Northern Lights, Southern Skies");
    report.artist = QStringLiteral("The Harbour Singers");
    report.formatSummary = QStringLiteral("MP3 VBR V0");
    report.folder = QUrl::fromLocalFile(QStringLiteral("/home/user/Music/CD Rips/The Harbour Singers/Northern Lights"));
    report.elapsed = 312;
    const QStringList titles = {QStringLiteral("Overture"),
                                QStringLiteral("Harbour Lights"),
                                QStringLiteral("The Long Way Home"),
                                QStringLiteral("Salt & Stone"),
                                QStringLiteral("Winter Tide"),
                                QStringLiteral("A Song for the Lighthouse Keeper’s Daughter"),
                                QStringLiteral("Gulls"),
                                QStringLiteral("Under the Pier"),
                                QStringLiteral("Reprise")};
    const double lengths[] = {95, 212, 245, 187, 301, 263, 143, 224, 118};
    // The loop counts titles but reads a length for each, so a title added without a length would
    // read past the array.
    for (int i = 0; i < titles.size(); ++i)
        report.entries.append(entry(i + 1, titles[i], lengths[i], RipReport::Outcome::ripped(true)));
    return report;
}

std::unique_ptr<QWidget> sheet(const RipReport &report)
{
    return std::make_unique<RipReportSheet>(report);
}

const Registration reportClean(QStringLiteral("report/clean"), [] { return sheet(baseReport()); });

const Registration reportProblems(QStringLiteral("report/problems"), [] {
    RipReport report = baseReport();
    // Entries count from 0 and tracks from 1: entry 2 is track 3. Its outcome is the one it
    // already had; the two retries are what sets it apart.
    report.entries[2].outcome = RipReport::Outcome::ripped(true);
    report.entries[2].readRetries = 2;
    report.entries[4].outcome = RipReport::Outcome::ripped(false);
    report.entries[4].rereads = 3;
    // Built anew and not edited in place, so the bytes of the ripped version don't linger on a
    // failed track. The last argument is its 20 read retries.
    report.entries[6] =
        entry(7, QStringLiteral("Gulls"), 143,
              RipReport::Outcome::failed(QStringLiteral(
                  "The drive couldn’t read sector 182,330 after 20 tries. The disc may be scratched or dirty.")),
              20);
    return sheet(report);
});

const Registration reportLong(QStringLiteral("report/long-texts"), [] {
    RipReport report = baseReport();
    report.albumTitle = longTitle();
    report.artist = longArtist();
    report.folder = QUrl::fromLocalFile(longFolder());
    // Entries 0, 2, 4, 6 and 8 get the long title, so long and short rows stand next to each
    // other.
    for (int i = 0; i < report.entries.size(); i += 2)
        report.entries[i].title = longTrackTitle();
    return sheet(report);
});

const Registration reportCancelled(QStringLiteral("report/cancelled"), [] {
    RipReport report = baseReport();
    report.wasCancelled = true;
    report.elapsed = 96;
    // Tracks 1 to 4 stay ripped and 5 to 9 become not ripped. Changing the outcome leaves the size
    // and time from baseReport() in place, so both are cleared by hand.
    for (int i = 4; i < report.entries.size(); ++i) {
        report.entries[i].outcome = RipReport::Outcome::notRipped();
        report.entries[i].bytes.reset();
        report.entries[i].ripSeconds.reset();
    }
    return sheet(report);
});

} // namespace

} // namespace ripwell::gallery
