#pragma once

#include "engine/EncodingSettings.h"
#include "engine/ID3Tagger.h"
#include "platform/FileDialogs.h"
#include "platform/FolderBookmark.h"

#include <QObject>
#include <QSettings>
#include <QString>
#include <QUrl>
#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace ripwell {

// The application's settings: every rip and library setting as an observable property, written
// to the settings store under its key at every assignment and read back at creation, and the
// library folder with its bookmark, which reconnects a folder on a drive that comes back under
// another mount point. Main thread only.
class Preferences : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool verifyReads READ verifyReads WRITE setVerifyReads NOTIFY verifyReadsChanged)
    Q_PROPERTY(bool ejectWhenDone READ ejectWhenDone WRITE setEjectWhenDone NOTIFY ejectWhenDoneChanged)
    Q_PROPERTY(bool saveCoverFile READ saveCoverFile WRITE setSaveCoverFile NOTIFY saveCoverFileChanged)
    Q_PROPERTY(bool notifyWhenDone READ notifyWhenDone WRITE setNotifyWhenDone NOTIFY notifyWhenDoneChanged)
    Q_PROPERTY(bool animateDockIcon READ animateDockIcon WRITE setAnimateDockIcon NOTIFY animateDockIconChanged)
    Q_PROPERTY(bool showsOtherMusic READ showsOtherMusic WRITE setShowsOtherMusic NOTIFY showsOtherMusicChanged)
    Q_PROPERTY(QUrl destination READ destination WRITE setDestination NOTIFY destinationChanged)
public:
    // The keys of the store.
    static inline const QString encodingKey = QStringLiteral("encoding");
    static inline const QString layoutKey = QStringLiteral("layout");
    static inline const QString verifyReadsKey = QStringLiteral("verifyReads");
    static inline const QString ejectWhenDoneKey = QStringLiteral("ejectWhenDone");
    static inline const QString saveCoverFileKey = QStringLiteral("saveCoverFile");
    static inline const QString notifyWhenDoneKey = QStringLiteral("notifyWhenDone");
    static inline const QString id3OptionsKey = QStringLiteral("id3Options");
    static inline const QString animateDockIconKey = QStringLiteral("animateDockIcon");
    static inline const QString showsOtherMusicKey = QStringLiteral("libraryShowsOtherMusic");
    static inline const QString destinationBookmarkKey = QStringLiteral("destinationBookmark");

    // How long restoreDestination() waits for the folder's drive.
    static constexpr double restoreDeadlineSeconds = 30;

    // Reads every key of `defaults`, which must outlive the preferences. Writes nothing.
    explicit Preferences(QSettings &defaults, QObject *parent = nullptr);

    QSettings &defaults() const { return m_defaults; }

    EncodingSettings encoding() const { return m_encoding; }
    FolderLayout layout() const { return m_layout; }
    bool verifyReads() const { return m_verifyReads; }
    bool ejectWhenDone() const { return m_ejectWhenDone; }
    bool saveCoverFile() const { return m_saveCoverFile; }
    bool notifyWhenDone() const { return m_notifyWhenDone; }
    ID3Options id3Options() const { return m_id3Options; }
    bool animateDockIcon() const { return m_animateDockIcon; }
    bool showsOtherMusic() const { return m_showsOtherMusic; }
    // The library folder, as a file URL.
    QUrl destination() const { return m_destination; }

    // Every setter writes its key, also when the value is the one held; only a change notifies.
    // A value that normalisation changes is assigned again in its normalised form.
    void setEncoding(const EncodingSettings &value);
    void setLayout(FolderLayout value);
    void setVerifyReads(bool value);
    void setEjectWhenDone(bool value);
    void setSaveCoverFile(bool value);
    void setNotifyWhenDone(bool value);
    void setID3Options(const ID3Options &value);
    void setAnimateDockIcon(bool value);
    void setShowsOtherMusic(bool value);
    // Writes nothing: the bookmark is written by whoever picks the folder.
    void setDestination(const QUrl &value);

    // Called after chooseDestination() or restoreDestination() changed the library folder.
    std::function<void()> onDestinationChanged;

    // "CD Rips" in the user's Music folder.
    static QUrl defaultDestination();
    // "Music/CD Rips" for the default folder, else the folder's path with the home folder as "~".
    QString destinationDisplayPath() const;
    // Free bytes of the file system that holds `url`, measured at its nearest existing ancestor;
    // none when that can't be told.
    static std::optional<qint64> availableCapacity(const QUrl &url);

    // Lets the user pick the library folder; a chosen folder is bookmarked and becomes the
    // library folder.
    void chooseDestination();
    // Finds the bookmarked folder again, within restoreDeadlineSeconds: true when it exists now.
    // A folder found elsewhere becomes the library folder; a stale bookmark is written afresh.
    QCoro::Task<bool> restoreDestination();
    // Stores a bookmark of `folder` under the bookmark key and sees it on disk; false when none
    // can be made or it can't be saved, and then the key holds what it held before.
    bool storeBookmark(const QUrl &folder);

    // Whether `folder`, the library folder as bookmarked, lies on a volume that is away now (see
    // FolderBookmark::isVolumeAway): the folder is then out of reach, not empty. It follows the
    // stored bookmark; callable on any thread, and blocking (it looks at the folder first, so that
    // an automounter mounts it).
    std::function<bool(const QString &folder)> volumeAwayTest() const;

    // The panels, the mount table and the deadline are replaceable for tests.
    void setFileDialogs(FileDialogs *dialogs) { m_dialogs = dialogs; }
    void setMountTableSource(std::function<MountTable()> source);
    void setRestoreDeadline(double seconds) { m_restoreDeadline = seconds; }

signals:
    void encodingChanged();
    void layoutChanged();
    void verifyReadsChanged();
    void ejectWhenDoneChanged();
    void saveCoverFileChanged();
    void notifyWhenDoneChanged();
    void id3OptionsChanged();
    void animateDockIconChanged();
    void showsOtherMusicChanged();
    void destinationChanged();

private:
    struct Recorded;
    // Keeps the bookmark just read or written for volumeAwayTest().
    void noteBookmark(const QByteArray &data);

    QSettings &m_defaults;
    EncodingSettings m_encoding;
    FolderLayout m_layout = FolderLayout::artistAlbum;
    bool m_verifyReads = false;
    bool m_ejectWhenDone = false;
    bool m_saveCoverFile = true;
    bool m_notifyWhenDone = true;
    ID3Options m_id3Options;
    bool m_animateDockIcon = true;
    bool m_showsOtherMusic = false;
    QUrl m_destination;

    FileDialogs *m_dialogs;
    std::function<MountTable()> m_mountTable;
    double m_restoreDeadline = restoreDeadlineSeconds;
    std::shared_ptr<Recorded> m_recorded;
};

} // namespace ripwell
