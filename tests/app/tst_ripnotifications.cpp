#include "app/NotificationDelegate.h"
#include "app/RipNotifications.h"

#include "support/HostileFiles.h"
#include "support/SolidImage.h"
#include "support/TaskRunner.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMainWindow>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <sys/stat.h>

using namespace ripwell;

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
// Names a second connection within this process. QDBusConnection(kStandInBus) looks up that
// existing connection by name, so it is usable only after initTestCase has opened it.
const QString kStandInBus = QStringLiteral("notification-server");

// Fills just title and artist; an empty string for either lets a test reach the fallback texts
// such as "Unknown Artist".
AlbumInfo album(const QString &title, const QString &artist)
{
    AlbumInfo info;
    info.title = title;
    info.artist = artist;
    return info;
}

} // namespace

// A stand-in for the desktop's notification server, on a bus connection of its own.
class StandInServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Received {
        QString appName;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };

    // Holds what GetCapabilities answers. Without "body-markup" the server counts as one that
    // shows the body as plain text; a test appends that entry to switch escaping on, and init()
    // takes it away again.
    QStringList capabilities{QStringLiteral("body"), QStringLiteral("actions")};
    QList<Received> received;
    // Holds the id given to the latest notification, because Notify increments before returning:
    // the first one gets 42 and the field then reads 42. It is not reset between tests, so ids
    // stay distinct for the whole run and tests read the field instead of assuming a number.
    uint nextId = 41;

    void emitSignal(const QString &name, const QVariantList &arguments)
    {
        // The service name is passed where createSignal expects an interface, which works because
        // the two strings are the same for this service. The connection used is the one that owns
        // the service name, so the signal comes from the sender a client would expect.
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kService, name);
        signal.setArguments(arguments);
        QDBusConnection(kStandInBus).send(signal);
    }

public slots:
    // These slots are the remote interface: their names and C++ parameter types become the D-Bus
    // member names and signatures. Changing a type, for example uint to int, changes the signature
    // and calls would no longer match.
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString &appName, uint, const QString &appIcon, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int)
    {
        received.append({appName, appIcon, summary, body, actions, hints});
        // Incrementing first leaves nextId equal to the id just handed out, which the tests rely
        // on when they emit signals for their own notification.
        return ++nextId;
    }
    // Accepts the call and sends no NotificationClosed signal. A test that needs a closing emits
    // that signal itself.
    void CloseNotification(uint) { }
};

class TestRipNotifications : public QObject {
    Q_OBJECT

private:
    StandInServer m_server;
    std::unique_ptr<NotificationServer> m_client;
    QTemporaryDir m_cache;

    // A subfolder of the temporary directory, so init() can delete it whole and the code under
    // test has to cope with a folder that does not exist yet.
    QString attachmentFolder() const { return m_cache.filePath(QStringLiteral("notifications")); }
    // Hidden files are listed too, so a leftover file with a leading dot would also be noticed. A
    // missing folder gives an empty list, the same as an empty folder.
    QStringList attachments() const { return QDir(attachmentFolder()).entryList(QDir::Files | QDir::Hidden); }

    // Returns false when the name cannot be taken, for instance because a real notification server
    // on this bus already owns it. Also used to bring the server back after the test that takes it
    // away.
    bool registerServer() { return QDBusConnection(kStandInBus).registerService(kService); }

private slots:
    void initTestCase()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(),
                 "needs a session bus (run the tests under dbus-run-session)");
        // A connection separate from sessionBus(), so client and server talk as two peers with
        // their own unique names and the messages really pass through the bus.
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kStandInBus);
        QVERIFY(bus.isConnected());
        // The object is registered before the name, so nobody can find the service by name while
        // its path is still empty. Only slots are exported, which keeps emitSignal off the bus.
        QVERIFY(bus.registerObject(kPath, &m_server, QDBusConnection::ExportAllSlots));
        QVERIFY(registerServer());
        m_client = std::make_unique<NotificationServer>(QDBusConnection::sessionBus());
    }

    void init()
    {
        m_server.received.clear();
        m_server.capabilities = {QStringLiteral("body"), QStringLiteral("actions")};
        // Runs before each data row as well, so a picture from one row cannot satisfy or spoil the
        // checks of the next.
        QDir(attachmentFolder()).removeRecursively();
    }

    void catalogue_data()
    {
        QTest::addColumn<NotificationRequest>("request");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("thread");
        QTest::addColumn<int>("category");

        using Category = NotificationRequest::Category;
        QTest::newRow("track failed") << RipNotifications::trackFailed(
            QStringLiteral("Intro"), album(QStringLiteral("Blue"), QStringLiteral("Ann")),
            QStringLiteral("The drive didn’t respond."))
                                      << QStringLiteral("Couldn’t Rip “Intro”")
                                      << QStringLiteral("Continuing with the next track")
                                      << QStringLiteral("The drive didn’t respond.") << QStringLiteral("Blue")
                                      << int(Category::transferError);
        // The 245 seconds are passed in but do not show: with 2 failures the body gives the
        // failure count in place of the duration, and the category becomes transferError.
        QTest::newRow("finished with problems")
            << RipNotifications::ripFinished(10, 2, 245, album(QStringLiteral("Blue"), QStringLiteral("Ann")))
            << QStringLiteral("Rip Finished with Problems") << QStringLiteral("Ann – Blue")
            << QStringLiteral("10 tracks saved, 2 failed.") << QString() << int(Category::transferError);
        // With no failures the duration is shown, its seconds padded to two digits: 245 = 4 × 60 +
        // 5 gives "4 min 05 s". The empty artist is replaced by "Unknown Artist".
        QTest::newRow("complete, album without artist")
            << RipNotifications::ripFinished(12, 0, 245, album(QStringLiteral("Blue"), QString()))
            << QStringLiteral("Rip Complete") << QStringLiteral("Unknown Artist – Blue")
            << QStringLiteral("12 tracks saved in 4 min 05 s.") << QString() << int(Category::transferComplete);
        QTest::newRow("play failed") << RipNotifications::playFailed(QStringLiteral("Song"))
                                     << QStringLiteral("Couldn’t Play “Song”") << QString()
                                     << QStringLiteral("The track may be damaged, or the disc may have been removed.")
                                     << QStringLiteral("general") << int(Category::none);
        QTest::newRow("disc unreadable") << RipNotifications::discUnreadable(
            QStringLiteral("This disc doesn’t contain any audio tracks."))
                                         << QStringLiteral("This Disc Can’t Be Read") << QString()
                                         << QStringLiteral("This disc doesn’t contain any audio tracks.")
                                         << QStringLiteral("general") << int(Category::deviceError);
    }

    void catalogue()
    {
        QFETCH(NotificationRequest, request);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(QString, body);
        QFETCH(QString, thread);
        QFETCH(int, category);

        QCOMPARE(request.title, title);
        QCOMPARE(request.subtitle, subtitle);
        QCOMPARE(request.body, body);
        QCOMPARE(request.threadIdentifier, thread);
        QCOMPARE(int(request.category), category);
        // The texts are built without a picture. A cover comes in later, through notifyRipFinished
        // or by setting the field from writeAttachment.
        QVERIFY(!request.attachment);
        // A fresh upper-case UUID each time.
        QCOMPARE(request.identifier.size(), 36);
        QCOMPARE(request.identifier, request.identifier.toUpper());
        // Compares with a newly built request, so an identifier that was constant or derived from
        // the kind of notification would be caught. The length of 36 above is 32 hex digits and 4
        // hyphens, without braces.
        QVERIFY(request.identifier != RipNotifications::playFailed(QString()).identifier);
    }

    void failuresOfOneAlbumShareAThread()
    {
        // The thread comes from the album title: tracks "1" and "2" of "Blue" share it, the same
        // track name on "Red" does not, and an empty album falls back to a fixed text instead of
        // an empty thread.
        const AlbumInfo blue = album(QStringLiteral("Blue"), QString());
        const QString first = RipNotifications::trackFailed(QStringLiteral("1"), blue, QString()).threadIdentifier;
        QCOMPARE(RipNotifications::trackFailed(QStringLiteral("2"), blue, QString()).threadIdentifier, first);
        QVERIFY(RipNotifications::trackFailed(QStringLiteral("1"), album(QStringLiteral("Red"), QString()), QString())
                    .threadIdentifier
                != first);
        QCOMPARE(RipNotifications::trackFailed(QStringLiteral("1"), AlbumInfo(), QString()).threadIdentifier,
                 QStringLiteral("Unknown Album"));
    }

    void postSendsTextsHintsAndTheDefaultAction()
    {
        RipNotifications notifications(*m_client, attachmentFolder());
        awaitTask(notifications.post(RipNotifications::trackFailed(
            QStringLiteral("Intro"), album(QStringLiteral("Blue"), QString()), QStringLiteral("Read error."))));

        // Checked without retrying, so the task returned by post() must not finish before the
        // server has received the call.
        QCOMPARE(m_server.received.size(), 1);
        const StandInServer::Received &sent = m_server.received.first();
        QCOMPARE(sent.summary, QStringLiteral("Couldn’t Rip “Intro”"));
        // The protocol has no subtitle field, so subtitle and body arrive as one text joined by a
        // line break.
        QCOMPARE(sent.body, QStringLiteral("Continuing with the next track\nRead error."));
        // Actions travel as a flat list of key and label pairs; "default" is the key for a click
        // on the notification itself and its label is empty here. The outer parentheses keep the
        // macro from splitting the braced list at its comma.
        QCOMPARE(sent.actions, (QStringList{QStringLiteral("default"), QString()}));
        QCOMPARE(sent.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("com.vantrel.Ripwell"));
        QCOMPARE(sent.hints.value(QStringLiteral("category")).toString(), QStringLiteral("transfer.error"));
        QVERIFY(!sent.hints.contains(QStringLiteral("image-path")));

        // Without a subtitle the body is the one line.
        awaitTask(
            notifications.add(RipNotifications::discUnreadable(QStringLiteral("Access to the disc was denied."))));
        QCOMPARE(m_server.received.last().body, QStringLiteral("Access to the disc was denied."));
        QCOMPARE(m_server.received.last().hints.value(QStringLiteral("category")).toString(),
                 QStringLiteral("device.error"));
    }

    void textsAreEscapedWhenTheServerReadsMarkup_data()
    {
        QTest::addColumn<bool>("markup");
        QTest::addColumn<QString>("body");
        // The same input is expected in two forms. The line break between subtitle and body stays
        // a plain line break in both, so it is not turned into markup.
        QTest::newRow("plain server") << false << QStringLiteral("Tom & – <b>Jerry</b>\nCan’t read “a<b>.aiff”");
        QTest::newRow("markup server") << true
                                       << QStringLiteral(
                                              "Tom &amp; – &lt;b&gt;Jerry&lt;/b&gt;\nCan’t read “a&lt;b&gt;.aiff”");
    }

    void textsAreEscapedWhenTheServerReadsMarkup()
    {
        QFETCH(bool, markup);
        QFETCH(QString, body);
        // Changed after the shared client was created, so escaping has to follow what the server
        // reports now, not what an earlier row or test saw.
        if (markup)
            m_server.capabilities.append(QStringLiteral("body-markup"));

        RipNotifications notifications(*m_client, attachmentFolder());
        // This first request, received[0], is there for its summary: "<i>x</i>" in the track name
        // must arrive untouched even when the server reads markup in the body.
        awaitTask(notifications.post(RipNotifications::trackFailed(
            QStringLiteral("<i>x</i>"), album(QStringLiteral("<b>Jerry</b>"), QStringLiteral("Tom &")),
            QStringLiteral("Can’t read “a<b>.aiff”"))));
        NotificationRequest finished =
            RipNotifications::ripFinished(1, 0, 1, album(QStringLiteral("<b>Jerry</b>"), QStringLiteral("Tom &")));
        // The generated body holds just a count and a duration, so it is replaced by one with
        // angle brackets. Together with the "Tom &" subtitle this shows that both parts of the
        // joined text are escaped.
        finished.body = QStringLiteral("Can’t read “a<b>.aiff”");
        awaitTask(notifications.add(finished));

        QCOMPARE(m_server.received.size(), 2);
        // The summary is plain text by definition.
        QCOMPARE(m_server.received[0].summary, QStringLiteral("Couldn’t Rip “<i>x</i>”"));
        QCOMPARE(m_server.received[1].body, body);
    }

    void textsArriveAsPlainShortLines_data()
    {
        QTest::addColumn<QString>("trackTitle");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("body"); // after the subtitle's line

        const QString a = QStringLiteral("a");
        // QStringLiteral takes its length from the array, so the embedded U+0000 really is in the
        // string and does not end it. D-Bus strings cannot carry that character, so it has to be
        // dropped before sending.
        QTest::newRow("U+0000 in the message")
            << QStringLiteral("Intro") << QStringLiteral("Read error\u0000 at 1:02.")
            << QStringLiteral("Couldn’t Rip “Intro”") << QStringLiteral("Read error at 1:02.");
        // Control characters are removed, not replaced, and terminal sequences are not parsed:
        // from U+001B followed by "[31m" the printable "[31m" stays. The C1 range is covered by
        // U+0080 and U+009B.
        QTest::newRow("control characters")
            << QStringLiteral("In\u0007tro\u001B[31m") << QStringLiteral("x\u007F\u0080\u009By")
            << QStringLiteral("Couldn’t Rip “Intro[31m”") << QStringLiteral("xy");
        // Each character is replaced on its own, so "\r\n" becomes two spaces and runs are not
        // collapsed. The subtitle's line break is therefore the one break left in the body.
        QTest::newRow("line breaks and tabs become spaces")
            << QStringLiteral("Two\nLines") << QStringLiteral("a\r\nb\tc\u2028d\u0085e")
            << QStringLiteral("Couldn’t Rip “Two Lines”") << QStringLiteral("a  b c d e");
        // U+202E would make the text after it display in reverse order, so a name could look like
        // a different one. It is removed and the letters keep their stored order.
        QTest::newRow("bidi override in a name")
            << QStringLiteral("\u202Egnp.exe") << QStringLiteral("“\u202Eevil”")
            << QStringLiteral("Couldn’t Rip “gnp.exe”") << QStringLiteral("“evil”");
        QTest::newRow("embeddings, isolates and marks")
            << QStringLiteral("\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069\u200E\u200F\u061CSong")
            << QStringLiteral("ok") << QStringLiteral("Couldn’t Rip “Song”") << QStringLiteral("ok");
        // The filter must not drop all format characters: U+200D joins the two emoji into one
        // picture, and the Hebrew letters get their direction from their own properties, without
        // marks.
        QTest::newRow("joined emoji and right-to-left letters kept")
            << QStringLiteral("\U0001F469\u200D\U0001F467 \u05E9\u05DC\u05D5\u05DD") << QStringLiteral("fine")
            << QStringLiteral("Couldn’t Rip “\U0001F469\u200D\U0001F467 \u05E9\u05DC\u05D5\u05DD”")
            << QStringLiteral("fine");

        // The title's fixed words take 14 units before the name.
        const qsizetype nameRoom = RipNotifications::maxTitleLength - 1 - 14;
        // The limit includes the ellipsis: 14 units of fixed words, nameRoom of the name and 1 for
        // "…" make exactly maxTitleLength. The closing quote is lost in the cut, because the
        // finished title is shortened and not the name alone.
        QTest::newRow("10 KB name and message")
            << a.repeated(10240) << a.repeated(10240)
            << QStringLiteral("Couldn’t Rip “") + a.repeated(nameRoom) + QStringLiteral("…")
            << a.repeated(RipNotifications::maxBodyLength - 1) + QStringLiteral("…");
        // A cut at maxTitleLength - 1 would keep half of the emoji's surrogate pair, so the whole
        // emoji goes and the title ends one unit short of the limit. In the body the cut would
        // fall between "e" and its combining marks, so the "e" goes with them.
        QTest::newRow("cut never splits a character")
            << a.repeated(nameRoom - 1) + QStringLiteral("\U0001F3B5b")
            << a.repeated(RipNotifications::maxBodyLength - 2) + QStringLiteral("e\u0301\u0323")
            << QStringLiteral("Couldn’t Rip “") + a.repeated(nameRoom - 1) + QStringLiteral("…")
            << a.repeated(RipNotifications::maxBodyLength - 2) + QStringLiteral("…");
        // The boundary case: 14 + nameRoom + 1 for the closing quote equals maxTitleLength, and
        // the body is exactly maxBodyLength, so neither is cut. A limit off by one would put an
        // ellipsis here.
        QTest::newRow("exactly the length")
            << a.repeated(nameRoom) << a.repeated(RipNotifications::maxBodyLength)
            << QStringLiteral("Couldn’t Rip “") + a.repeated(nameRoom) + QStringLiteral("”")
            << a.repeated(RipNotifications::maxBodyLength);
    }

    void textsArriveAsPlainShortLines()
    {
        QFETCH(QString, trackTitle);
        QFETCH(QString, message);
        QFETCH(QString, summary);
        QFETCH(QString, body);

        RipNotifications notifications(*m_client, attachmentFolder());
        awaitTask(notifications.post(
            RipNotifications::trackFailed(trackTitle, album(QStringLiteral("Blue"), QString()), message)));
        QCOMPARE(m_server.received.size(), 1);
        QCOMPARE(m_server.received.first().summary, summary);
        // The body limit applies to the message alone; the subtitle's line is added in front and
        // does not use up any of it.
        QCOMPARE(m_server.received.first().body, QStringLiteral("Continuing with the next track\n") + body);
    }

    void coverAttachmentIsPrivateAndRemovedOnClose()
    {
        RipNotifications notifications(*m_client, attachmentFolder());
        RipSession::Summary summary;
        summary.succeeded = 10;
        // Unverified tracks are not failures: with 3 of them the text still reads as a plain
        // success with 10 tracks saved.
        summary.unverified = 3;
        summary.elapsed = 65;
        notifications.notifyRipFinished(summary, album(QStringLiteral("Blue"), QStringLiteral("Ann")),
                                        testsupport::solidImage(1000, 800));
        // notifyRipFinished returns nothing to wait on and prepares the cover in the background,
        // so the test polls until the notification arrives.
        QTRY_COMPARE(m_server.received.size(), 1);
        QVERIFY2(m_server.received.first().body.endsWith(QStringLiteral("10 tracks saved in 1 min 05 s.")),
                 qPrintable(m_server.received.first().body));

        const QUrl image(m_server.received.first().hints.value(QStringLiteral("image-path")).toString());
        QVERIFY(image.isLocalFile());
        const QString path = image.toLocalFile();
        QCOMPARE(QFileInfo(path).absolutePath(), attachmentFolder());
        // Masks out the owner's read and write bits, which Qt reports under both Owner and User
        // names. Whatever remains, such as access for group or others or an execute bit, fails the
        // comparison.
        QCOMPARE(QFileInfo(path).permissions()
                     & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                 QFile::Permissions());
        // The picture is scaled down with its proportions kept: 1000 × 800 times 0.4 is 400 × 320.
        QCOMPARE(QImageReader(path).size(), QSize(400, 320));
        // The server may have the notification before its answer, with the id, is back here.
        QTRY_COMPARE(notifications.attachmentsInUse(), QList<QString>{path});

        // Another notification closing leaves the picture; its own closing removes it.
        m_server.emitSignal(QStringLiteral("NotificationClosed"), {uint(7), uint(2)});
        // Nothing was posted since, so nextId is still this notification's id. Both arguments must
        // be uint inside the variant, or the signal would go out with another signature.
        m_server.emitSignal(QStringLiteral("NotificationClosed"), {m_server.nextId, uint(2)});
        // The signal comes back through the event loop, so the removal is awaited. Once the file
        // is gone, the list of attachments in use must be empty as well.
        QTRY_VERIFY(!QFileInfo::exists(path));
        QVERIFY(notifications.attachmentsInUse().isEmpty());
    }

    void coverThatIsNoImageGivesNoAttachment_data()
    {
        QTest::addColumn<QByteArray>("cover");
        QTest::newRow("not an image") << QByteArray("not an image");
        // 30000 × 30000 is 900 million pixels, about 3.6 GB at four bytes each, so such a cover
        // has to be refused instead of decoded at full size.
        QTest::newRow("claims too many pixels") << testsupport::jpegClaimingSize(30000, 30000);
    }

    void coverThatIsNoImageGivesNoAttachment()
    {
        QFETCH(QByteArray, cover);
        RipNotifications notifications(*m_client, attachmentFolder());
        notifications.notifyRipFinished(3, 1, 5, AlbumInfo(), cover);
        // A bad cover costs the picture and not the message: the notification still arrives,
        // without the image hint and with no file left in the folder.
        QTRY_COMPARE(m_server.received.size(), 1);
        QVERIFY(!m_server.received.first().hints.contains(QStringLiteral("image-path")));
        QVERIFY(attachments().isEmpty());
    }

    void coverIsScaledOffTheMainThread()
    {
        // The only worker of the pool is held, so whatever is handed to it waits, and whatever
        // the main thread does itself is done by the time the call returns.
        QThreadPool &pool = *QThreadPool::globalInstance();
        // The global pool is shared by the whole process, so its size is remembered and put back
        // below.
        const int workers = pool.maxThreadCount();
        pool.setMaxThreadCount(1);
        QSemaphore held;
        // Occupies the single worker until release() is called. The lambda refers to a local
        // semaphore, so it has to finish before this function returns, which waitForDone()
        // ensures.
        pool.start([&held] { held.acquire(); });

        RipNotifications notifications(*m_client, attachmentFolder());
        notifications.notifyRipFinished(12, 0, 65, album(QStringLiteral("Blue"), QStringLiteral("Ann")),
                                        testsupport::solidImage(1000, 800));
        // Gives queued main-thread work a chance to run, so scaling or posting that was merely
        // deferred on this thread would show up too.
        QCoreApplication::processEvents();
        // The state is copied now and checked later. A failing check returns from the function at
        // once, which here would leave the worker blocked and the pool at one thread.
        const QStringList whileHeld = attachments();
        const qsizetype postedWhileHeld = m_server.received.size();
        // Must come before waitForDone(), which would otherwise wait forever for the held worker.
        held.release();
        pool.waitForDone();
        pool.setMaxThreadCount(workers);

        QVERIFY(whileHeld.isEmpty());
        QCOMPARE(postedWhileHeld, 0);
        QTRY_COMPARE(m_server.received.size(), 1);
        QVERIFY(m_server.received.first().hints.contains(QStringLiteral("image-path")));
        QCOMPARE(attachments().size(), 1);
    }

    void noServerRefusesQuietlyAndLeavesNoFile()
    {
        // Gives up the name while the object stays registered, so calls to the service find no
        // owner. No later test could post if the name were not taken back at the end.
        QDBusConnection(kStandInBus).unregisterService(kService);
        RipNotifications notifications(*m_client, attachmentFolder());
        NotificationRequest request = RipNotifications::ripFinished(1, 0, 1, AlbumInfo());
        // writeAttachment stores the bytes as they are, without decoding them, so four letters are
        // enough to get a file. The check that follows proves the file existed before the refused
        // post has to remove it.
        request.attachment = notifications.writeAttachment(QByteArray("jpeg"));
        QVERIFY(request.attachment);
        QCOMPARE(attachments().size(), 1);

        awaitTask(notifications.post(request));
        // Asking for permission must also finish when nobody answers; an unfinished task here
        // would hold up the test.
        awaitTask(notifications.requestAuthorization());
        QVERIFY(m_server.received.isEmpty());
        QVERIFY(attachments().isEmpty());
        QVERIFY(registerServer());
    }

    void picturesLeftByAnEarlierRunAreRemoved()
    {
        // init() has just removed the folder, so it is created again before the leftover can be
        // placed in it.
        QVERIFY(QDir().mkpath(attachmentFolder()));
        QFile leftover(attachmentFolder() + QStringLiteral("/0C1B7D1E-0000-4000-8000-000000000000.jpg"));
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.close();
        // Construction alone does the clean-up, before anything is posted. A second
        // RipNotifications made on the same folder would therefore take away pictures the first
        // still uses.
        RipNotifications notifications(*m_client, attachmentFolder());
        QVERIFY(attachments().isEmpty());
    }

    void clickBringsTheMainWindowForward()
    {
        QMainWindow main;
        QWidget other;
        main.show();
        other.show();
        other.activateWindow();
        // The other window must really be active first, otherwise main might already be in front
        // and the check at the end would prove nothing.
        QTRY_VERIFY(other.isActiveWindow());

        int raised = 0;
        // The delegate asks for the window at the moment of the click. windowHandle() is null
        // until a widget has a native window, which main has because it was shown above. Counting
        // the calls tells how many clicks were accepted.
        NotificationDelegate delegate(*m_client, [&] {
            ++raised;
            return main.windowHandle();
        });
        RipNotifications notifications(*m_client, attachmentFolder());
        awaitTask(notifications.post(RipNotifications::playFailed(QStringLiteral("Song"))));
        const uint ours = m_server.nextId;

        // Another application's notification, then ours with the server's activation token.
        m_server.emitSignal(QStringLiteral("ActionInvoked"), {uint(ours + 100), QStringLiteral("default")});
        // The token is sent before the action, since it has to be known when the window is
        // activated.
        m_server.emitSignal(QStringLiteral("ActivationToken"), {ours, QStringLiteral("token-1")});
        m_server.emitSignal(QStringLiteral("ActionInvoked"), {ours, QStringLiteral("default")});
        // Signals from one sender arrive in order, so the foreign click has been handled by the
        // time ours is; a count of 1 means it was ignored.
        QTRY_COMPARE(raised, 1);
        QTRY_VERIFY(main.isActiveWindow());
        // The token reaches the windowing code through this environment variable, so it must hold
        // the value the server sent for this click.
        QCOMPARE(qgetenv("XDG_ACTIVATION_TOKEN"), QByteArray("token-1"));
    }
};

QTEST_MAIN(TestRipNotifications)
#include "tst_ripnotifications.moc"
