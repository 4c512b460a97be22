// Every chooser of the program as a person meets it: opened by its button or command, the item
// found in the chooser's listing (also one named in ISO-8859-1 bytes, which is not UTF-8), picked
// with the keys and taken with the confirm button. The program then holds that item's very bytes:
// the library folder stored, the move's destination, the cover read, the disc opened.

#include "app/AppTestSupport.h"
#include "engine/AudioDisc.h"
#include "librarymove/MoveLibrarySession.h"
#include "platform/LocalPaths.h"
#include "support/CDVolumeFixture.h"
#include "views/desktop/DesktopAdapters.h"
#include "views/desktop/QtFileDialogs.h"
#include "views/kit/SheetPresenter.h"
#include "views/shell/MainWindow.h"
#include "views/shell/RipwellApp.h"
#include "views/shell/ShellActions.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ripwell;
using namespace apptest;

namespace {

// The shell over the harness's model, with the program's own choosers in place.
struct Shell {
    Harness harness;
    QtFileDialogs choosers;
    std::unique_ptr<RipwellApp> app;

    explicit Shell(bool withDisc)
    {
        if (withDisc)
            harness.cdVolume = testsupport::writeCDVolume(harness.dir.filePath(QStringLiteral("Disc")),
                                                          testsupport::makeDisc(testsupport::DiscLayout::plainAudio))
                                   .url;
        harness.dialogs.shown = &choosers;
        harness.asksChooser = true;
        harness.make();
        RipwellApp::Options options;
        options.makeModel = [this] { return std::move(harness.model); };
        options.alerts = &harness.alerts;
        options.quit = [] {};
        options.hasTray = [] { return false; };
        app = std::make_unique<RipwellApp>(std::move(options));
    }
    ~Shell() { app.reset(); }

    AppModel &model() { return app->model(); }
};

QString readName(QWidget *widget)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

// The shown control of `root` that a screen reader reads as `name` (or, for a control whose
// name tells its value, of that object name).
template <typename Widget = QWidget>
Widget *shownControl(QWidget *root, const QString &name)
{
    for (Widget *widget : root->findChildren<Widget *>()) {
        if (widget->isVisible() && (readName(widget) == name || widget->objectName() == name))
            return widget;
    }
    return nullptr;
}

// What a person does in the chooser once it shows over `opener`.
struct Walk {
    enum class How {
        keys,     // finds the item in the list, moves to it with the keys, clicks the confirm button
        unfocused // a screen reader puts the name into the name field, which doesn't have the focus;
                  // then the confirm button is clicked
    };
    How how = How::keys;
    QString shown; // the item's name as the chooser shows it
    QString acceptLabel;
    bool taken = true;    // the item is there
    bool upFirst = false; // the chooser starts in a folder below the item's: Backspace goes up

    QString failure;     // what went wrong, when something did
    bool stayed = false; // the chooser was still open after the confirm button, and was cancelled
    bool walked = false;

    // The item shown as `shown` in one of the chooser's lists, found as a person reads the list.
    std::pair<QAbstractItemView *, QModelIndex> listed(QWidget *chooser) const
    {
        for (QAbstractItemView *view : chooser->findChildren<QAbstractItemView *>()) {
            QAbstractItemModel *model = view->model();
            if (!view->isVisible() || !model || model->rowCount(view->rootIndex()) == 0)
                continue;
            const QModelIndexList found =
                model->match(model->index(0, 0, view->rootIndex()), Qt::DisplayRole, shown, 1, Qt::MatchExactly);
            if (!found.isEmpty())
                return {view, found.constFirst()};
        }
        return {};
    }

    void act(QDialog *chooser)
    {
        walked = true;
        // The keyboard is in the chooser once it is the active window.
        if (!QTest::qWaitForWindowActive(chooser) || !QTest::qWaitFor([chooser] {
                QWidget *focused = QApplication::focusWidget();
                return focused && chooser->isAncestorOf(focused);
            })) {
            failure = QStringLiteral("the chooser never became the active window");
            chooser->reject();
            return;
        }
        auto *accept = shownControl<QPushButton>(chooser, acceptLabel);
        if (!accept) {
            failure = QStringLiteral("no button %1").arg(acceptLabel);
            chooser->reject();
            return;
        }
        if (how == How::keys) {
            // The keyboard goes to the chooser's list of items (Tab), and up a folder when the
            // item is there; the folder is listed in the background.
            if (upFirst) {
                QAbstractItemView *items = nullptr;
                for (int i = 0; i < 30 && QApplication::focusWidget(); ++i) {
                    items = qobject_cast<QAbstractItemView *>(QApplication::focusWidget());
                    if (items && items->model() && items->model()->rowCount(items->rootIndex()) >= 0
                        && !items->inherits("QListWidget") && !items->objectName().contains(QLatin1String("sidebar")))
                        break;
                    items = nullptr;
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                }
                if (!items) {
                    failure = QStringLiteral("Tab never reaches the list of items");
                    chooser->reject();
                    return;
                }
                QTest::keyClick(items, Qt::Key_Backspace);
            }
            std::pair<QAbstractItemView *, QModelIndex> item;
            [[maybe_unused]] const bool found =
                QTest::qWaitFor([&] { return (item = listed(chooser)).first != nullptr; }, 10000);
            if (!item.first) {
                failure = QStringLiteral("“%1” is not listed").arg(shown);
                chooser->reject();
                return;
            }
            QAbstractItemView *view = item.first;
            for (int i = 0; i < 30 && !view->hasFocus() && QApplication::focusWidget(); ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            if (!view->hasFocus()) {
                failure = QStringLiteral("Tab never reaches the list");
                chooser->reject();
                return;
            }
            QTest::keyClick(view, Qt::Key_Home);
            const QPersistentModelIndex target(item.second);
            for (int i = 0; i < view->model()->rowCount(view->rootIndex()) && view->currentIndex() != target; ++i)
                QTest::keyClick(view, Qt::Key_Down);
            // The keyboard may have been at the item already, without picking it: Space picks it.
            if (view->currentIndex() == target && !view->selectionModel()->isSelected(target))
                QTest::keyClick(view, Qt::Key_Space);
            if (view->currentIndex() != target || !view->selectionModel()->isSelected(target)) {
                failure = QStringLiteral("the keys don't reach “%1”").arg(shown);
                chooser->reject();
                return;
            }
        } else {
            QLineEdit *name = nullptr;
            for (QLineEdit *field : chooser->findChildren<QLineEdit *>()) {
                if (field->isVisible() && !qobject_cast<QComboBox *>(field->parentWidget()))
                    name = field;
            }
            // The person has read the list; the keyboard is elsewhere: Tab leaves a field that had it.
            [[maybe_unused]] const bool shownThere =
                QTest::qWaitFor([&] { return listed(chooser).first != nullptr || !taken; }, 10000);
            for (int i = 0; name && i < 5 && name->hasFocus(); ++i)
                QTest::keyClick(name, Qt::Key_Tab);
            QAccessibleInterface *accessible = name ? QAccessible::queryAccessibleInterface(name) : nullptr;
            QAccessibleEditableTextInterface *editable = accessible ? accessible->editableTextInterface() : nullptr;
            if (!editable || name->hasFocus()) {
                failure = QStringLiteral("no name field without the focus");
                chooser->reject();
                return;
            }
            editable->insertText(0, shown);
        }
        if (accept->isEnabled())
            QTest::mouseClick(accept, Qt::LeftButton);
        // A chooser that took nothing (or whose button is disabled) stays open: the person
        // cancels it.
        if (QApplication::activeModalWidget() == chooser && chooser->isVisible()) {
            stayed = true;
            if (auto *cancel = shownControl<QPushButton>(chooser, QStringLiteral("Cancel")))
                QTest::mouseClick(cancel, Qt::LeftButton);
            else
                chooser->reject();
        }
    }

    // Acts once a chooser other than `openerWindow` is the modal window; gives up after 20 s.
    QTimer *start(QObject *context, QWidget *openerWindow)
    {
        auto *timer = new QTimer(context);
        timer->setInterval(10);
        auto waited = std::make_shared<QElapsedTimer>();
        waited->start();
        QObject::connect(timer, &QTimer::timeout, context, [this, timer, openerWindow, waited] {
            auto *chooser = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!chooser || chooser == openerWindow || !chooser->isVisible()) {
                if (waited->elapsed() > 20000)
                    timer->stop();
                return;
            }
            timer->stop();
            act(chooser);
        });
        timer->start();
        return timer;
    }
};

QByteArray pngBytes()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return {};
    return bytes;
}

} // namespace

class TestChoosers : public QObject {
    Q_OBJECT

    // Where every chooser starts: the home folder, and the library folder of Settings.
    QTemporaryDir m_home;
    // What the test made, by its bytes: the temporary folder's own clean-up goes by text, which
    // misses a name that is not UTF-8.
    QList<QByteArray> m_made;

    QByteArray homeBytes() const { return QFile::encodeName(m_home.path()); }

    // Makes `name` (bytes, in the home folder) a folder, or a file holding `contents`; its path.
    QByteArray make(const QByteArray &name, bool folder, const QByteArray &contents = {})
    {
        const QByteArray path = homeBytes() + '/' + name;
        if (folder) {
            if (::mkdir(path.constData(), 0700) != 0)
                return {};
            m_made.prepend(path);
            return path;
        }
        const int descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (descriptor < 0)
            return {};
        m_made.prepend(path);
        const bool written = ::write(descriptor, contents.constData(), size_t(contents.size())) == contents.size();
        ::close(descriptor);
        return written ? path : QByteArray();
    }

    // Removes what `path` holds, by bytes, then the folder.
    static void removeTree(const QByteArray &path)
    {
        struct stat seen { };
        if (::lstat(path.constData(), &seen) != 0)
            return;
        if (!S_ISDIR(seen.st_mode)) {
            ::unlink(path.constData());
            return;
        }
        if (DIR *dir = ::opendir(path.constData())) {
            QList<QByteArray> names;
            while (const dirent *entry = ::readdir(dir)) {
                const QByteArray name(entry->d_name);
                if (name != "." && name != "..")
                    names << path + '/' + name;
            }
            ::closedir(dir);
            for (const QByteArray &name : std::as_const(names))
                removeTree(name);
        }
        ::rmdir(path.constData());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("HOME", homeBytes());
        // The disc chooser starts in the user's removable media folder when it has something.
        qputenv("USER", "ripwell-chooser-test");
    }

    void cleanup()
    {
        for (const QByteArray &path : std::as_const(m_made))
            removeTree(path);
        m_made.clear();
    }

    void choosersTakeTheItemChosen_data()
    {
        QTest::addColumn<QString>("chooser"); // how it is opened: "settings", "move", "cover", "disc"
        QTest::addColumn<QByteArray>("name"); // the item's name in the home folder, as bytes
        QTest::addColumn<int>("how");         // Walk::How
        QTest::addColumn<bool>("taken");      // whether the program gets the item
        const int keys = int(Walk::How::keys);
        const int unfocused = int(Walk::How::unfocused);
        QTest::newRow("Settings, Choose…") << QStringLiteral("settings") << QByteArray("Bj\xf6rk") << keys << true;
        QTest::newRow("rip options, folder") << QStringLiteral("options") << QByteArray("\xc4pfel") << keys << true;
        QTest::newRow("lookup sheet's last step, folder")
            << QStringLiteral("confirm") << QByteArray("Z\xfcrich") << keys << true;
        QTest::newRow("move sheet, Choose Folder…")
            << QStringLiteral("move") << QByteArray("Neues Zuhause f\xfcr Musik") << keys << true;
        QTest::newRow("cover step, Choose File…")
            << QStringLiteral("cover") << QByteArray("H\xfclle.png") << keys << true;
        QTest::newRow("File, Open Audio CD…") << QStringLiteral("disc") << QByteArray("Platte-\xe4") << keys << true;
        // A name the field got while the keyboard was elsewhere, as the chooser shows it (U+FFFD
        // for the odd byte), is the item chosen, never the folder shown; a name that isn't
        // there is chosen not at all.
        QTest::newRow("Settings, a name put in as shown without the focus")
            << QStringLiteral("settings") << QByteArray("Caf\xe9 Musik") << unfocused << true;
        QTest::newRow("Settings, a missing name put in without the focus")
            << QStringLiteral("settings") << QByteArray("Nowhere") << unfocused << false;
    }

    void choosersTakeTheItemChosen()
    {
        QFETCH(QString, chooser);
        QFETCH(QByteArray, name);
        QFETCH(int, how);
        QFETCH(bool, taken);
        DesktopAdapters adapters;
        const bool cover = chooser == QLatin1String("cover");
        const bool disc = chooser == QLatin1String("disc");
        const bool options = chooser == QLatin1String("options");
        const bool confirm = chooser == QLatin1String("confirm");
        // The library folder, where each of its choosers starts.
        const bool destination = chooser == QLatin1String("settings") || options || confirm;
        Shell shell(cover || options || confirm);
        AppModel &model = shell.model();

        // The item, and a neighbour named in UTF-8 that the list shows too.
        QVERIFY(!make("Ordinary", true).isEmpty());
        QByteArray bytes = homeBytes() + '/' + name;
        const QByteArray picture = pngBytes();
        if (cover) {
            QVERIFY(!make(name, false, picture).isEmpty());
        } else if (disc) {
            const QString written = m_home.filePath(QStringLiteral("volume"));
            testsupport::writeCDVolume(written, testsupport::makeDisc(testsupport::DiscLayout::plainAudio));
            QCOMPARE(::rename(QFile::encodeName(written).constData(), bytes.constData()), 0);
            m_made.prepend(bytes);
        } else if (taken) {
            QVERIFY(!make(name, true).isEmpty());
        }
        QUrl loaded;
        shell.harness.loadOverride = [&loaded](const QUrl &url) {
            loaded = url;
            return AudioDisc::load(url);
        };

        // The window and the control a person presses.
        shell.app->showMainWindow();
        MainWindow &main = shell.app->mainWindow();
        QWidget *window = &main;
        QString opener;
        QString acceptLabel;
        if (destination)
            model.preferences().setDestination(QUrl::fromLocalFile(m_home.path()));
        if (chooser == QLatin1String("settings")) {
            shell.app->showSettings();
            window = shell.app->settingsWindow();
            opener = QStringLiteral("Choose…");
            acceptLabel = QStringLiteral("Choose");
        } else if (chooser == QLatin1String("move")) {
            // The chooser starts in the library's folder, beside the item.
            const QByteArray library = make("Library", true);
            QVERIFY(!library.isEmpty());
            model.preferences().setDestination(fileUrl(decodedPath(library)));
            model.reloadLibrary();
            QVERIFY(waitFor([&] { return !model.library().isLoading(); }));
            model.beginMoveLibrary();
            window = main.sheets()->currentDialog();
            opener = QStringLiteral("Choose Folder…");
            acceptLabel = QStringLiteral("Choose");
        } else if (options) {
            QVERIFY(waitFor([&] { return model.disc().has_value(); }, 10s));
            model.setShowsOptions(true);
            opener = QStringLiteral("folder");
            acceptLabel = QStringLiteral("Choose");
        } else if (cover || confirm) {
            QVERIFY(waitFor([&] { return model.disc().has_value(); }, 10s));
            shell.app->actions().albumInfo->trigger();
            QVERIFY(waitFor([&] { return model.lookup() && !model.lookup()->isSearching(); }, 10s));
            if (cover)
                model.lookup()->showCovers();
            else
                model.lookup()->setStep(LookupModel::Step::confirm);
            window = main.sheets()->currentDialog();
            opener = cover ? QStringLiteral("Choose File…") : QStringLiteral("folder");
            acceptLabel = cover ? QStringLiteral("Use Image") : QStringLiteral("Choose");
        } else {
            acceptLabel = QStringLiteral("Open");
        }
        QVERIFY(window);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));

        Walk walk;
        walk.how = Walk::How(how);
        walk.shown = shownName(decodedPath(name));
        walk.acceptLabel = acceptLabel;
        walk.upFirst = chooser == QLatin1String("move");
        walk.taken = taken;
        std::unique_ptr<QTimer> walking(walk.start(this, window));
        if (disc) {
            // File › Open Audio CD… by its keys.
            QVERIFY(shell.app->actions().openAudioCD->isEnabled());
            QTest::keySequence(&main, shell.app->actions().openAudioCD->shortcut());
        } else {
            QWidget *pressed = shownControl(window, opener);
            QVERIFY2(pressed, qPrintable(opener));
            pressed->setFocus(Qt::TabFocusReason);
            QTest::keyClick(pressed, Qt::Key_Space);
        }
        QVERIFY2(walk.walked, "no chooser showed");
        QVERIFY2(walk.failure.isEmpty(), qPrintable(walk.failure));
        QCOMPARE(walk.stayed, !taken);

        if (destination) {
            const QByteArray stored = encodedPath(localPath(model.preferences().destination()));
            QCOMPARE(stored, taken ? bytes : homeBytes());
        } else if (chooser == QLatin1String("move")) {
            MoveLibrarySession *session = model.moveSession();
            QVERIFY(session);
            QTRY_VERIFY_WITH_TIMEOUT(session->step().kind == MoveLibrarySession::Step::Kind::confirm
                                         || !session->problem().isEmpty(),
                                     10000);
            QVERIFY2(session->problem().isEmpty(), qPrintable(session->problem()));
            QCOMPARE(encodedPath(localPath(session->step().plan.destination)), bytes);
        } else if (cover) {
            QTRY_COMPARE(model.lookup()->customCover(), std::optional<QByteArray>(picture));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 10000);
            QCOMPARE(encodedPath(localPath(loaded)), bytes);
            QTRY_VERIFY_WITH_TIMEOUT(model.disc().has_value(), 10000);
        }
    }
};

QTEST_MAIN(TestChoosers)
#include "tst_choosers.moc"
