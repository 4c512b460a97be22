// States of the move-library sheet, the Settings window and the About window.

#include "Gallery.h"

#include "app/Preferences.h"
#include "platform/NotificationServer.h"
#include "platform/SettingsStore.h"
#include "librarymove/MoveLibrarySession.h"
#include "views/library/AboutView.h"
#include "views/library/MoveLibrarySheet.h"
#include "views/library/SettingsView.h"

#include <QDBusConnection>
#include <QDir>
#include <QTemporaryDir>

namespace ripwell::gallery {

namespace {

// A settings store of its own in a temporary folder, kept as long as the pictured widget.
class ScratchPreferences : public QObject {
public:
    explicit ScratchPreferences(QObject *parent) : QObject(parent)
    {
        // The store comes first, since Preferences is built on a reference to it.
        m_store = SettingsStore::open(m_dir.filePath(QStringLiteral("settings.json")));
        preferences = std::make_unique<Preferences>(*m_store);
    }

    // The order of these three matters: they are destroyed from the last to the first, so the
    // preferences go before the store they use, and the store before the folder that holds its
    // file.
    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_store;
    std::unique_ptr<Preferences> preferences;
};

// Settings, asking a notification server on `bus` whether notifications are refused; with no bus,
// nothing is asked.
std::unique_ptr<QWidget> settingsScreen(bool moveAllowed, std::optional<QDBusConnection> bus = std::nullopt,
                                        const QString &destination = QString())
{
    // Owns what the view only refers to, the preferences and the notification server, until the
    // view exists and can take them over.
    auto holder = std::make_unique<QObject>();
    auto *scratch = new ScratchPreferences(holder.get());
    // An empty destination stands for the ordinary example folder under the user's home.
    scratch->preferences->setDestination(QUrl::fromLocalFile(
        destination.isEmpty() ? QDir::homePath() + QStringLiteral("/Music/Collections/Lossless Rips/CD Rips 2026")
                              : destination));
    NotificationServer *notifications = bus ? new NotificationServer(*bus, holder.get()) : nullptr;
    // moveAllowed is captured by value because the view calls back after this function has
    // returned. The other two actions do nothing, so pressing their controls in the gallery has no
    // effect outside it.
    auto view = std::make_unique<SettingsView>(
        *scratch->preferences, SettingsView::Actions{[moveAllowed] { return moveAllowed; }, [] {}, [] {}},
        notifications);
    // As a child of the view, the holder is deleted by the QObject base, after SettingsView's own
    // destructor has run, so the references stay good throughout it.
    holder.release()->setParent(view.get());
    return view;
}

const Registration settingsDefault(QStringLiteral("settings/default"), [] { return settingsScreen(true); });
// The bus is spelled out as absent just to reach the third parameter, the folder.
const Registration settingsLongFolder(QStringLiteral("settings/long-folder"),
                                      [] { return settingsScreen(true, std::nullopt, longFolder()); });
// Differs from settings/default solely in the answer to whether the library may be moved.
const Registration settingsDuringRip(QStringLiteral("settings/during-rip"), [] { return settingsScreen(false); });
// A desktop where no notification server can be reached, as the program finds it when Settings
// shows.
const Registration settingsDenied(
    QStringLiteral("settings/notifications-denied"),
    [] { return settingsScreen(true, QDBusConnection(QStringLiteral("ripwell-gallery-no-bus"))); },
    [](QWidget *widget) { return static_cast<SettingsView *>(widget)->notificationsDenied(); });

// The callback that receives links is empty, so following one in the gallery opens nothing.
const Registration aboutWindow(QStringLiteral("about/window"),
                               [] { return std::make_unique<AboutView>(BundledLicense::all(), [](const QUrl &) {}); });

// first() needs a list that isn't empty, as does last() in the next state.
const Registration aboutLicense(QStringLiteral("about/license"),
                                [] { return std::make_unique<LicenseSheet>(BundledLicense::all().first()); });

const Registration aboutLicenseMissing(QStringLiteral("about/license-missing"), [] {
    // A copy, so the changed path stays within this picture.
    BundledLicense license = BundledLicense::all().last();
    license.path = QStringLiteral("/nonexistent/LAME-LICENSE");
    return std::make_unique<LicenseSheet>(license);
});

// --- The move-library sheet -----------------------------------------------------------------

LibraryMove::Plan galleryPlan(int files, qint64 bytes)
{
    // A plan with nothing in its way: no conflicts, everything still to copy and ample room.
    // States that need an obstacle change the fields afterwards.
    LibraryMove::Plan plan;
    plan.source = QUrl::fromLocalFile(QDir::homePath() + QStringLiteral("/Music/CD Rips"));
    plan.destination = QUrl::fromLocalFile(QStringLiteral("/media/archive/Music/Ripwell Library"));
    for (int i = 0; i < files; ++i) {
        LibraryMove::Entry entry;
        // Twelve files to an artist, numbered from 1: file 0 is "Artist 0/Album/1.mp3" and file 13
        // is "Artist 1/Album/2.mp3". The 1284 files used below make 107 artists, 0 to 106.
        entry.relativePath = QStringLiteral("Artist %1/Album/%2.mp3").arg(i / 12).arg(i % 12 + 1);
        // Whole-number division: 9,813,000,000 over 1284 files gives 7,642,523 each, 468 bytes
        // short of the total in sum. The totals below therefore come from the parameter and not
        // from the entries.
        entry.size = files ? bytes / files : 0;
        plan.entries << entry;
    }
    plan.totalBytes = bytes;
    plan.bytesToCopy = bytes;
    plan.availableBytes = 912'400'000'000;
    return plan;
}

// The sheet over a session of its own, put into `step` as the session would be.
std::unique_ptr<QWidget> moveScreen(const std::function<void(MoveLibrarySession &)> &arrange,
                                    const QString &source = QString())
{
    // The same handover as in settingsScreen(): the sheet keeps a reference to the session, so the
    // session must live as long as the sheet.
    auto holder = std::make_unique<QObject>();
    // The default source is the one galleryPlan() names, so session and plan agree on the folder
    // being moved. The callback says yes to whatever folder it is asked about.
    auto *session = new MoveLibrarySession(
        QUrl::fromLocalFile(source.isEmpty() ? QDir::homePath() + QStringLiteral("/Music/CD Rips") : source), true,
        [](const QUrl &) { return true; }, holder.get());
    // The step is set before the sheet is built, so the sheet opens on it and has no change of
    // step to go through.
    arrange(*session);
    auto sheet = std::make_unique<MoveLibrarySheet>(*session);
    holder.release()->setParent(sheet.get());
    return sheet;
}

// Arranges nothing, which leaves the session in the step it starts with.
const Registration moveChoose(QStringLiteral("move/choose"), [] { return moveScreen([](MoveLibrarySession &) {}); });
const Registration moveChooseTargeted(QStringLiteral("move/choose-targeted"), [] {
    auto sheet = moveScreen([](MoveLibrarySession &) {});
    // The highlight belongs to the step's view and not to the session, so it is set once the sheet
    // exists. Should the sheet show another step, the cast gives null and the picture is taken
    // without the highlight.
    if (auto *step = qobject_cast<ChooseFolderStep *>(static_cast<MoveLibrarySheet *>(sheet.get())->stepView()))
        step->setTargeted(true);
    return sheet;
});
const Registration moveChooseProblem(QStringLiteral("move/choose-problem"), [] {
    return moveScreen([](MoveLibrarySession &session) {
        // Only the problem is set; the step stays the starting one.
        session.setProblem(QStringLiteral("That folder is inside your library. Choose a folder outside it."));
    });
});
const Registration moveChooseLong(QStringLiteral("move/choose-long-folder"),
                                  [] { return moveScreen([](MoveLibrarySession &) {}, longFolder()); });
const Registration moveConfirmLong(QStringLiteral("move/confirm-long-folders"), [] {
    return moveScreen(
        [](MoveLibrarySession &session) {
            // The long source is given twice, to the plan here and to the session below, since
            // each holds its own.
            LibraryMove::Plan plan = galleryPlan(1284, 9'813'000'000);
            plan.source = QUrl::fromLocalFile(longFolder());
            plan.destination = QUrl::fromLocalFile(longFolder() + QStringLiteral(" — Archive"));
            plan.conflicts = {longArtist() + QLatin1Char('/') + longTitle() + QLatin1Char('/') + longTrackTitle()
                              + QStringLiteral(".mp3")};
            session.setStep(MoveLibrarySession::Step::confirm(plan));
        },
        longFolder());
});
const Registration moveChecking(QStringLiteral("move/checking"), [] {
    // Set directly: no check is started here that could finish and move the sheet on.
    return moveScreen([](MoveLibrarySession &session) { session.setStep(MoveLibrarySession::Step::checking()); });
});
const Registration moveConfirm(QStringLiteral("move/confirm"), [] {
    return moveScreen([](MoveLibrarySession &session) {
        LibraryMove::Plan plan = galleryPlan(1284, 9'813'000'000);
        // Items in the destination without conflicts: with 912.4 GB free for 9.8 GB, the move can
        // still go ahead.
        plan.destinationHasItems = true;
        session.setStep(MoveLibrarySession::Step::confirm(plan));
    });
});
const Registration moveConfirmBlocked(QStringLiteral("move/confirm-blocked"), [] {
    return moveScreen([](MoveLibrarySession &session) {
        LibraryMove::Plan plan = galleryPlan(1284, 9'813'000'000);
        // Two obstacles in one picture: 2.1 GB free for the 9.8 GB to copy, and two files in the
        // way.
        plan.availableBytes = 2'100'000'000;
        plan.conflicts = {QStringLiteral("Nina Vale/Northern Lights/03 Harbour Song.mp3"),
                          QStringLiteral("Nina Vale/Northern Lights/04 Tidewater.mp3")};
        plan.destinationHasItems = true;
        session.setStep(MoveLibrarySession::Step::confirm(plan));
    });
});
// The chosen folder leads back into the library through a link: the file in the way is the
// library's own.
const Registration moveConfirmLinked(QStringLiteral("move/confirm-linked"), [] {
    return moveScreen([](MoveLibrarySession &session) {
        LibraryMove::Plan plan = galleryPlan(1284, 9'813'000'000);
        plan.conflicts = {QStringLiteral("Nina Vale/Northern Lights/02 Polarlicht.mp3"),
                          QStringLiteral("Nina Vale/Northern Lights/03 Harbour Song.mp3")};
        // Every conflict is also listed as one of the library's own files; taken from the list
        // above, so that the two can't differ. With nothing to copy, free space is no obstacle
        // here.
        plan.libraryFileConflicts = plan.conflicts;
        plan.bytesToCopy = 0;
        plan.destinationHasItems = true;
        session.setStep(MoveLibrarySession::Step::confirm(plan));
    });
});
LibraryMove::Progress galleryProgress(LibraryMove::Phase phase)
{
    // Removing counts files alone, so its byte figures are zero. In the other phases both counts
    // tell the same story: 3.905 of 9.813 GB and 511 of 1284 files are each about 39.8 percent.
    if (phase == LibraryMove::Phase::removing)
        return {phase, 0, 0, 412, 1284};
    return {phase, 3'905'000'000, 9'813'000'000, 511, 1284};
}
const Registration moveCopying(QStringLiteral("move/copying"), [] {
    return moveScreen([](MoveLibrarySession &session) {
        session.setStep(MoveLibrarySession::Step::running(galleryProgress(LibraryMove::Phase::copying)));
    });
});
const Registration moveStopping(QStringLiteral("move/stopping"), [] {
    return moveScreen([](MoveLibrarySession &session) {
        session.setStep(MoveLibrarySession::Step::running(galleryProgress(LibraryMove::Phase::verifying)));
        // Cancelling has to follow the running step: the picture is of a move asked to stop while
        // still at work. The step after it has stopped is move/cancelled.
        session.cancel();
    });
});
const Registration moveRemoving(QStringLiteral("move/removing"), [] {
    return moveScreen([](MoveLibrarySession &session) {
        session.setStep(MoveLibrarySession::Step::running(galleryProgress(LibraryMove::Phase::removing)));
    });
});
const Registration moveFinishedKept(QStringLiteral("move/finished-kept"), [] {
    return moveScreen([](MoveLibrarySession &session) {
        LibraryMove::Removal removal;
        // The removed and kept files add up to the plan: 1281 and 3 make 1284.
        removal.removed = 1281;
        removal.kept = {QStringLiteral("a.mp3"), QStringLiteral("b.mp3"), QStringLiteral("c.mp3")};
        session.setStep(MoveLibrarySession::Step::finished(galleryPlan(1284, 9'813'000'000), removal));
    });
});
const Registration moveFinishedFolderRemains(QStringLiteral("move/finished-folder-remains"), [] {
    return moveScreen([](MoveLibrarySession &session) {
        LibraryMove::Removal removal;
        // All 1284 files are gone and none is listed as kept, so the folder itself is all that is
        // left to report.
        removal.removed = 1284;
        removal.folderRemains = true;
        session.setStep(MoveLibrarySession::Step::finished(galleryPlan(1284, 9'813'000'000), removal));
    });
});
const Registration moveFailed(QStringLiteral("move/failed"), [] {
    return moveScreen([](MoveLibrarySession &session) {
        session.setStep(MoveLibrarySession::Step::failed(QStringLiteral(
            "“Nina Vale/Northern Lights/03 Harbour Song.mp3” couldn’t be copied: No space left on device.")));
    });
});
const Registration moveCancelled(QStringLiteral("move/cancelled"), [] {
    // The end state is set outright, without going through cancel() as move/stopping does.
    return moveScreen([](MoveLibrarySession &session) { session.setStep(MoveLibrarySession::Step::cancelled()); });
});

} // namespace

} // namespace ripwell::gallery
