// States of the disc screen (no disc, access, failure, loading, ready, a rip and its outcomes) and
// of the lookup sheet's frame, on a real application model over stand-ins.

#include "Gallery.h"

#include "DiscHost.h"

#include "engine/DiscAccess.h"
#include "views/desktop/DiscSourceDialog.h"
#include "views/desktop/ListingChooser.h"
#include "views/disc/DiscView.h"

#include <QAbstractItemView>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace ripwell::gallery {

namespace {

using testsupport::DiscScreenModel;

std::unique_ptr<QWidget> discScreen(const std::function<void(DiscHost &)> &prepare, QSize size = {980, 760})
{
    auto host = std::make_unique<DiscHost>();
    prepare(*host);
    host->show(new DiscView(host->model), size);
    return host;
}

// Ends a rip of the first `saved` tracks: verified, one that differed when `differed`, one that
// failed when `failed`, and with the album folder unless cancelled.
void finishRip(DiscHost &host, bool differed, bool failed, bool cancelled)
{
    DiscScreenModel &f = host.fixture;
    f.startRip();
    QList<RipEvent> events;
    const qint64 saved = cancelled ? 3 : 12;
    for (qint64 n = 1; n <= saved; ++n) {
        events << RipEvent(RipEvent::TrackStarted{n, RipPhase::encoding});
        if (failed && n == 7)
            events << RipEvent(RipEvent::TrackFailed{
                n,
                QStringLiteral(
                    "The drive couldn’t read this track after several tries. The disc may be scratched or dirty.")});
        else
            events << RipEvent(RipEvent::TrackFinished{n, f.savedFile(n), !(differed && n == 4)});
    }
    if (!cancelled)
        events << RipEvent(RipEvent::Finished{f.albumFolder()});
    f.engine.send(events);
    if (cancelled)
        host.model.rip().task()->cancel();
    else
        f.engine.finish(host.model.rip());
    testsupport::ScriptedRipEngine::drain();
}

const Registration noDisc(QStringLiteral("disc/no-disc"), [] { return discScreen([](DiscHost &) {}); });

// A computer without a CD drive: the empty screen points at disc images.
const Registration noDrive(QStringLiteral("disc/no-drive"), [] {
    return discScreen([](DiscHost &host) {
        host.fixture.setHasDrive(false);
        awaitTask(host.model.refreshDisc());
    });
});

// The chooser that "Open Audio CD…" opens, over a folder with a volume folder and a disc image;
// or, `folders`, the one that chooses the library folder (folders only, and "New Folder…").
class ChooserHost : public QWidget {
public:
    explicit ChooserHost(bool folders = false)
    {
        const QDir dir(m_folder.path());
        dir.mkdir(QStringLiteral("Harbour Lights"));
        for (const QString &name : {QStringLiteral("Harbour Lights.cue"), QStringLiteral("Harbour Lights.bin"),
                                    QStringLiteral("notes.txt")}) {
            QFile file(dir.filePath(name));
            if (file.open(QIODevice::WriteOnly))
                file.write("x");
        }
        // A folder named in ISO-8859-1 bytes, as an old drive holds them: listed like the others.
        ::mkdir((QFile::encodeName(m_folder.path()) + "/Caf\xe9 del Mar").constData(), 0700);
        if (folders) {
            ListingChooser::Request request;
            request.title = QStringLiteral("Choose the folder for your ripped music.");
            request.acceptLabel = QStringLiteral("Choose");
            request.startFolder = m_folder.path();
            request.takes = ListingChooser::Takes::folders;
            request.canCreateFolders = true;
            m_dialog = std::make_unique<ListingChooser>(request);
        } else {
            DiscSourceChoice choice = DiscAccess::sourceChoice(std::nullopt);
            choice.startFolder = m_folder.path();
            m_dialog = makeDiscSourceDialog(choice);
        }
        m_folders = folders;
        m_dialog->setParent(this, Qt::Widget);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_dialog.get());
        resize(760, 520);
    }
    ~ChooserHost() override
    {
        m_dialog.reset();
        // The temporary folder's own clean-up goes by text, which misses a name that is not UTF-8.
        ::rmdir((QFile::encodeName(m_folder.path()) + "/Caf\xe9 del Mar").constData());
    }

    // Whether the dialog's list shows the folder's items (it lists them in the background).
    bool listed() const
    {
        for (QAbstractItemView *view : m_dialog->findChildren<QAbstractItemView *>()) {
            if (view->objectName() == QLatin1String("items") && view->model()
                && view->model()->rowCount(view->rootIndex()) >= (m_folders ? 2 : 3))
                return true;
        }
        return false;
    }

private:
    QTemporaryDir m_folder;
    std::unique_ptr<QDialog> m_dialog;
    bool m_folders = false;
};

const Registration openChooser(
    QStringLiteral("disc/open-chooser"), [] { return std::make_unique<ChooserHost>(); },
    [](QWidget *widget) { return static_cast<ChooserHost *>(widget)->listed(); });

const Registration folderChooser(
    QStringLiteral("disc/folder-chooser"), [] { return std::make_unique<ChooserHost>(true); },
    [](QWidget *widget) { return static_cast<ChooserHost *>(widget)->listed(); });

const Registration loading(QStringLiteral("disc/loading"),
                           [] { return discScreen([](DiscHost &host) { host.fixture.startLoading(); }); });

const Registration needsAccess(QStringLiteral("disc/needs-access"), [] {
    return discScreen([](DiscHost &host) {
        QDir(host.fixture.dir.path()).mkdir(QStringLiteral("Harbour Lights"));
        host.fixture.refuse(QUrl::fromLocalFile(host.fixture.dir.filePath(QStringLiteral("Harbour Lights"))));
    });
});

const Registration failed(QStringLiteral("disc/failed"), [] {
    return discScreen([](DiscHost &host) {
        host.fixture.fail(QStringLiteral("The drive didn’t respond. The disc may be damaged or dirty."));
    });
});

const Registration ready(QStringLiteral("disc/ready"),
                         [] { return discScreen([](DiscHost &host) { insertAlbum(host); }); });

const Registration readyConfirmed(QStringLiteral("disc/ready-confirmed"), [] {
    return discScreen([](DiscHost &host) {
        insertAlbum(host, MetadataStatus::confirmed);
        host.model.setIncludedTracks({1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12});
        host.model.playDisc(2);
    });
});

const Registration ripping(QStringLiteral("disc/ripping"), [] {
    return discScreen([](DiscHost &host) {
        insertAlbum(host, MetadataStatus::confirmed);
        DiscScreenModel &f = host.fixture;
        auto clock = std::make_shared<double>(0);
        host.model.rip().setClock([clock] { return *clock; });
        f.startRip();
        const qint64 total = 12 * 42'000'000;
        QList<RipEvent> events;
        events
            << RipEvent(RipEvent::TrackStarted{1, RipPhase::encoding})
            << RipEvent(RipEvent::TrackFinished{1, f.savedFile(1), std::nullopt})
            << RipEvent(RipEvent::TrackStarted{2, RipPhase::encoding})
            << RipEvent(RipEvent::TrackFinished{2, f.savedFile(2), true})
            << RipEvent(RipEvent::TrackStarted{3, RipPhase::encoding})
            << RipEvent(RipEvent::TrackFinished{3, f.savedFile(3), false})
            << RipEvent(RipEvent::TrackStarted{4, RipPhase::encoding})
            << RipEvent(RipEvent::TrackFailed{
                   4,
                   QStringLiteral(
                       "The drive couldn’t read this track after several tries. The disc may be scratched or dirty.")})
            << RipEvent(RipEvent::TrackStarted{5, RipPhase::reading});
        f.engine.send(events);
        // Samples over ten seconds at about seven times the speed of the disc.
        for (int second = 0; second <= 10; ++second) {
            *clock = second;
            f.engine.send({RipEvent::Progress{5, 0.06 * second, 4 * 42'000'000 + qint64(second) * 1'290'000, total}});
        }
    });
});

const Registration finished(QStringLiteral("disc/finished"), [] {
    return discScreen([](DiscHost &host) {
        insertAlbum(host, MetadataStatus::confirmed);
        finishRip(host, false, false, false);
    });
});

const Registration finishedWithProblems(QStringLiteral("disc/finished-with-problems"), [] {
    return discScreen([](DiscHost &host) {
        insertAlbum(host, MetadataStatus::confirmed);
        finishRip(host, true, true, false);
    });
});

const Registration cancelled(QStringLiteral("disc/cancelled"), [] {
    return discScreen([](DiscHost &host) {
        insertAlbum(host, MetadataStatus::confirmed);
        finishRip(host, false, false, true);
    });
});

const Registration finishedNarrow(QStringLiteral("disc/finished-narrow"), [] {
    return discScreen(
        [](DiscHost &host) {
            insertAlbum(host, MetadataStatus::confirmed);
            finishRip(host, false, false, false);
        },
        QSize(640, 760));
});

// A disc nothing was found for: the header's empty fields show their placeholders.
const Registration readyWithoutDetails(QStringLiteral("disc/ready-without-details"),
                                       [] { return discScreen([](DiscHost &host) { insertDisc(host); }); });

// Long titles and artists, where the disc screen shows them: the header's fields, the track
// table, the rip card's current track and the report.
const Registration readyLong(QStringLiteral("disc/ready-long-texts"), [] {
    return discScreen([](DiscHost &host) {
        insertAlbum(host);
        giveLongTexts(host);
    });
});

const Registration readyLongNarrow(QStringLiteral("disc/ready-long-texts-narrow"), [] {
    return discScreen(
        [](DiscHost &host) {
            insertAlbum(host);
            giveLongTexts(host);
        },
        QSize(640, 760));
});

const Registration rippingLong(QStringLiteral("disc/ripping-long-texts"), [] {
    return discScreen([](DiscHost &host) {
        insertAlbum(host, MetadataStatus::confirmed);
        giveLongTexts(host);
        DiscScreenModel &f = host.fixture;
        f.startRip();
        f.engine.send({RipEvent::TrackStarted{1, RipPhase::encoding}});
    });
});

const Registration finishedLong(QStringLiteral("disc/finished-long-texts"), [] {
    return discScreen([](DiscHost &host) {
        insertAlbum(host, MetadataStatus::confirmed);
        giveLongTexts(host);
        finishRip(host, true, true, false);
    });
});

// The lookup sheet's frame, embedded in the picture's widget rather than a window of its own.
std::unique_ptr<QWidget> lookupFrame(bool startsRip, const std::function<void(DiscHost &, LookupModel &)> &prepare)
{
    auto host = std::make_unique<DiscHost>();
    insertAlbum(*host);
    host->model.openLookup(startsRip);
    LookupModel &lookup = *host->model.lookup();
    prepare(*host, lookup);
    showLookupSheet(*host);
    return host;
}

const Registration albumChosen(QStringLiteral("lookup-frame/album-chosen"), [] {
    return lookupFrame(true,
                       [](DiscHost &, LookupModel &lookup) { lookup.setSelectedID(QStringLiteral("release-1")); });
});

const Registration albumNone(QStringLiteral("lookup-frame/album-none"),
                             [] { return lookupFrame(true, [](DiscHost &, LookupModel &) {}); });

const Registration coverCommitting(QStringLiteral("lookup-frame/cover-committing"), [] {
    return lookupFrame(true, [](DiscHost &host, LookupModel &lookup) {
        // The chosen cover's download is held back, so the commit is still under way.
        HttpTestServer::Answer slow = HttpTestServer::Answer::withStatus(404);
        slow.delay = std::chrono::seconds(2);
        host.fixture.server.setAnswer(QStringLiteral("/caa/slow.jpg"), slow);
        lookup.showCovers();
        const QUrl image = host.fixture.server.url(QStringLiteral("/caa/slow.jpg"));
        lookup.setSelectedCover(CoverOption{image, image, QStringLiteral("release")});
        lookup.commit();
    });
});

const Registration confirmRip(QStringLiteral("lookup-frame/confirm-rip"), [] {
    return lookupFrame(true, [](DiscHost &, LookupModel &lookup) { lookup.setStep(LookupModel::Step::confirm); });
});

const Registration confirmLong(QStringLiteral("lookup-frame/confirm-long-texts"), [] {
    return lookupFrame(true, [](DiscHost &host, LookupModel &lookup) {
        giveLongTexts(host);
        lookup.setStep(LookupModel::Step::confirm);
    });
});

const Registration confirmDone(QStringLiteral("lookup-frame/confirm-done"), [] {
    return lookupFrame(false, [](DiscHost &, LookupModel &lookup) { lookup.setStep(LookupModel::Step::confirm); });
});

} // namespace

} // namespace ripwell::gallery
