// The program's chooser walked with the keys: into a folder and up again, the places, typing to
// jump, and a typed name that is not there.

#include "platform/LocalPaths.h"
#include "views/desktop/FolderListing.h"
#include "views/desktop/ListingChooser.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace ripwell;

class TestListingChooser : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    static QString currentName(const QListView *list) { return list->currentIndex().data().toString(); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QDir dir(m_dir.path());
        QVERIFY(dir.mkpath(QStringLiteral("Albums/Inside")));
        QVERIFY(dir.mkpath(QStringLiteral("Beatles")));
        QVERIFY(dir.mkpath(QStringLiteral("Vinyl")));
        QVERIFY(dir.mkpath(QStringLiteral(".hidden")));
        qputenv("HOME", QFile::encodeName(m_dir.path()));
    }

    void keysWalkTheFolders_data()
    {
        QTest::addColumn<QString>("start");   // below the test folder
        QTest::addColumn<QString>("keys");    // one letter per key: D Down, ^ Home, R Return, B Backspace,
                                              // U Alt+Up, H Return on "Home" in the places; else typed
        QTest::addColumn<QString>("folder");  // below the test folder, where the list is then
        QTest::addColumn<QString>("current"); // the item the keyboard is at then
        QTest::newRow("Return opens the folder")
            << QString() << QStringLiteral("^R") << QStringLiteral("Albums") << QString();
        QTest::newRow("Backspace goes up, to the folder left")
            << QStringLiteral("Albums") << QStringLiteral("B") << QString() << QStringLiteral("Albums");
        QTest::newRow("Alt+Up goes up") << QStringLiteral("Albums/Inside") << QStringLiteral("U")
                                        << QStringLiteral("Albums") << QStringLiteral("Inside");
        QTest::newRow("typing jumps to the name")
            << QString() << QStringLiteral("vi") << QString() << QStringLiteral("Vinyl");
        QTest::newRow("Home in the places")
            << QStringLiteral("Albums/Inside") << QStringLiteral("H") << QString() << QString();
    }

    void keysWalkTheFolders()
    {
        QFETCH(QString, start);
        QFETCH(QString, keys);
        QFETCH(QString, folder);
        QFETCH(QString, current);
        ListingChooser::Request request;
        request.title = QStringLiteral("Choose");
        request.takes = ListingChooser::Takes::folders;
        request.startFolder = QDir(m_dir.path()).filePath(start);
        ListingChooser chooser(request);
        chooser.show();
        QVERIFY(QTest::qWaitForWindowActive(&chooser));
        auto *list = chooser.findChild<QListView *>(QStringLiteral("items"));
        auto *places = chooser.findChild<QListWidget *>(QStringLiteral("places"));
        QVERIFY(list && places);
        QTRY_VERIFY(!chooser.listing()->isListing());
        QVERIFY(list->hasFocus());
        for (const QChar key : keys) {
            if (key == QLatin1Char('D')) {
                QTest::keyClick(list, Qt::Key_Down);
            } else if (key == QLatin1Char('^')) {
                QTest::keyClick(list, Qt::Key_Home);
            } else if (key == QLatin1Char('R')) {
                QTest::keyClick(list, Qt::Key_Return);
            } else if (key == QLatin1Char('B')) {
                QTest::keyClick(list, Qt::Key_Backspace);
            } else if (key == QLatin1Char('U')) {
                QTest::keyClick(list, Qt::Key_Up, Qt::AltModifier);
            } else if (key == QLatin1Char('H')) {
                QTest::keyClick(list, Qt::Key_Backtab);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
                QCOMPARE(QApplication::focusWidget(), places);
                QTest::keyClick(places, Qt::Key_Home);
                QCOMPARE(places->currentItem()->text(), QStringLiteral("Home"));
                QTest::keyClick(places, Qt::Key_Return);
            } else {
                QTest::keyClicks(list, QString(key));
            }
            QTRY_VERIFY(!chooser.listing()->isListing());
        }
        // The keys moved only the list: the chooser is still open.
        QVERIFY(chooser.isVisible());
        QCOMPARE(chooser.folder(), QDir::cleanPath(QDir(m_dir.path()).filePath(folder)));
        if (!current.isEmpty()) {
            list->setFocus(Qt::TabFocusReason);
            QTRY_COMPARE(currentName(list), current);
        }
        // Hidden items are not listed.
        for (const FolderListing::Item &item : chooser.listing()->items())
            QVERIFY(!item.shown.startsWith(QLatin1Char('.')));
    }

    // A name typed that the folder doesn't hold is said so; the chooser stays open and chooses
    // nothing, never the folder shown.
    void aMissingNameIsSaidSo()
    {
        ListingChooser::Request request;
        request.title = QStringLiteral("Choose");
        request.takes = ListingChooser::Takes::folders;
        request.startFolder = m_dir.path();
        ListingChooser chooser(request);
        chooser.show();
        QVERIFY(QTest::qWaitForWindowActive(&chooser));
        QTRY_VERIFY(!chooser.listing()->isListing());
        auto *name = chooser.findChild<QLineEdit *>(QStringLiteral("name"));
        auto *problem = chooser.findChild<QLabel *>(QStringLiteral("problem"));
        QVERIFY(name && problem);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(name->hasFocus());
        QTest::keyClicks(name, QStringLiteral("Nowhere"));
        QTest::keyClick(name, Qt::Key_Return);
        QVERIFY(chooser.isVisible());
        QVERIFY(chooser.chosen().isEmpty());
        QVERIFY(problem->isVisible());
        QCOMPARE(problem->text(), QStringLiteral("There is no “Nowhere” here."));
        // Typing again takes the line away.
        QTest::keyClick(name, Qt::Key_Backspace);
        QVERIFY(!problem->isVisible());
    }
};

QTEST_MAIN(TestListingChooser)
#include "tst_listingchooser.moc"
