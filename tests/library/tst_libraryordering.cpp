/*
 * Checks the two string orders behind the library's lists and the sorts built on them.
 * plainCompare() orders canonically composed text by code point, while localizedStandardCompare()
 * ignores case and takes digits by their value. Albums are expected in localized order of title,
 * with the plain order of the folder to settle ties; tracks go by number and then by plain name,
 * stored albums and folder paths by plain order alone. A slot with a matching _data() function
 * runs once for each row that function adds.
 */
#include "library/LibraryOrdering.h"

#include <QTest>

using namespace ripwell;

namespace {

LibraryAlbum album(const QString &title, const QString &folder)
{
    LibraryAlbum a;
    a.title = title;
    a.folder = QUrl::fromLocalFile(folder);
    return a;
}

// Puts the id beside the title so that albums with equal titles can be told apart in the result.
// The expected strings rely on id() giving the folder's local path, as in "Album 1 @ /m/a".
QStringList titlesAndFolders(const QList<LibraryAlbum> &albums)
{
    QStringList out;
    for (const LibraryAlbum &a : albums)
        out << a.title + QStringLiteral(" @ ") + a.id();
    return out;
}

} // namespace

class TestLibraryOrdering : public QObject {
    Q_OBJECT

private slots:
    void plainOrder_data();
    void plainOrder();
    void localizedOrder_data();
    void localizedOrder();

    void albums_data();
    void albums();
    void tracks();
    void folderPaths();
    void storedAlbums();
    void shortLists();
};

void TestLibraryOrdering::plainOrder_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order");
    QTest::newRow("upper case before lower") << "Zebra"
                                             << "apple" << -1;
    QTest::newRow("prefix first") << "Abc"
                                  << "Abc/Disc 1" << -1;
    QTest::newRow("slash before letters") << "Zed/One"
                                          << "alpha/Two" << -1;
    QTest::newRow("canonically equivalent") << QStringLiteral("Caf\u00e9") << QStringLiteral("Cafe\u0301") << 0;
    // "e" (U+0065) with the accent composes to U+00E9, which is above "f" (U+0066), hence 1.
    // Comparing the characters as they stand would meet U+0065 first and give -1.
    QTest::newRow("composed form decides") << QStringLiteral("e\u0301") << QStringLiteral("f") << 1;
    // U+1F3B5 is above U+FFFD as a scalar, though its first UTF-16 unit is below.
    QTest::newRow("astral above BMP") << QStringLiteral("\U0001F3B5") << QStringLiteral("\uFFFD") << 1;
    QTest::newRow("equal") << "x"
                           << "x" << 0;
    QTest::newRow("empty first") << ""
                                 << "a" << -1;
}

void TestLibraryOrdering::plainOrder()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    // The result has to be exactly -1, 0 or 1, as it is compared with the row's number and not
    // just by its sign. Swapping the arguments must negate it, and 0 must go together with
    // canonicallyEqual().
    QCOMPARE(plainCompare(a, b), order);
    QCOMPARE(plainCompare(b, a), -order);
    QCOMPARE(canonicallyEqual(a, b), order == 0);
}

void TestLibraryOrdering::localizedOrder_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order");
    QTest::newRow("numbers by value") << "Volume 2"
                                      << "Volume 10" << -1;
    // A result of 0 for different strings means that this order alone can't settle the place of
    // two albums, so the sort needs a second key.
    QTest::newRow("case ignored") << "abbey road"
                                  << "Abbey Road" << 0;
    QTest::newRow("letters ignore case") << "apple"
                                         << "Zebra" << -1;
    QTest::newRow("empty first") << ""
                                 << "A" << -1;
}

void TestLibraryOrdering::localizedOrder()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    QCOMPARE(localizedStandardCompare(a, b), order);
    QCOMPARE(localizedStandardCompare(b, a), -order);
}

void TestLibraryOrdering::albums_data()
{
    QTest::addColumn<QList<LibraryAlbum>>("input");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("numbers in titles") << QList<LibraryAlbum>{album("Album 10", "/m/c"), album("album 2", "/m/b"),
                                                              album("Album 1", "/m/a")}
                                       << QStringList{"Album 1 @ /m/a", "album 2 @ /m/b", "Album 10 @ /m/c"};
    // "Z" (U+005A) comes before "a" (U+0061) in plain order, so /m/Zoo leads. The localized order
    // would put apple first, which makes this row tell the two apart.
    QTest::newRow("same title, folder decides in plain order")
        << QList<LibraryAlbum>{album("Greatest Hits", "/m/apple"), album("Greatest Hits", "/m/Zoo")}
        << QStringList{"Greatest Hits @ /m/Zoo", "Greatest Hits @ /m/apple"};
    QTest::newRow("titles the same but for case")
        << QList<LibraryAlbum>{album("abbey road", "/m/b"), album("Abbey Road", "/m/a")}
        << QStringList{"Abbey Road @ /m/a", "abbey road @ /m/b"};
    QTest::newRow("empty title first") << QList<LibraryAlbum>{album("B", "/m/1"), album("", "/m/2"), album("A", "/m/3")}
                                       << QStringList{" @ /m/2", "A @ /m/3", "B @ /m/1"};
    QTest::newRow("artist takes no part") << QList<LibraryAlbum>{album("Same", "/m/x/Same"), album("Same", "/m/a/Same")}
                                          << QStringList{"Same @ /m/a/Same", "Same @ /m/x/Same"};
}

void TestLibraryOrdering::albums()
{
    QFETCH(QList<LibraryAlbum>, input);
    QFETCH(QStringList, expected);
    sortAlbums(input);
    QCOMPARE(titlesAndFolders(input), expected);
}

void TestLibraryOrdering::tracks()
{
    auto track = [](qint64 number, const QString &name) {
        StoredTrack t;
        t.number = number;
        t.name = name;
        return t;
    };
    QList<StoredTrack> list{track(2, "02 - c.mp3"), track(0, "Intro.mp3"), track(1, "01 - a.mp3"),
                            track(1, "01 - B.mp3")};
    sortTracks(list);
    QStringList names;
    for (const StoredTrack &t : list)
        names << t.name;
    // Number 0 sorts ahead of 1, so an unnumbered file leads. The two files with number 1 fall
    // back to their names in plain order, where "B" (U+0042) precedes "a" (U+0061).
    QCOMPARE(names, (QStringList{"Intro.mp3", "01 - B.mp3", "01 - a.mp3", "02 - c.mp3"}));
    // A track must not precede itself: sorting with a comparison that says otherwise is undefined
    // behaviour in the standard algorithms.
    QVERIFY(!trackPrecedes(list[1], list[1]));
}

void TestLibraryOrdering::folderPaths()
{
    QStringList paths{"alpha/Two", "Zed/One", "Abc/Disc 1", "Abc", ""};
    sortPlain(paths);
    QCOMPARE(paths, (QStringList{"", "Abc", "Abc/Disc 1", "Zed/One", "alpha/Two"}));
}

void TestLibraryOrdering::storedAlbums()
{
    QList<StoredAlbum> albums(3);
    albums[0].folder = "b";
    albums[1].folder = "B";
    albums[2].folder = "";
    sortStoredAlbums(albums);
    // A null QString equals an empty one in Qt, so this matches the folder set to "".
    QCOMPARE(albums[0].folder, QString());
    QCOMPARE(albums[1].folder, QStringLiteral("B"));
    QCOMPARE(albums[2].folder, QStringLiteral("b"));
}

void TestLibraryOrdering::shortLists()
{
    QList<LibraryAlbum> none;
    sortAlbums(none);
    QVERIFY(none.isEmpty());
    QList<LibraryAlbum> one{album("Only", "/m/o")};
    sortAlbums(one);
    QCOMPARE(titlesAndFolders(one), QStringList{"Only @ /m/o"});
    // Identical albums never come before each other and keep their order.
    const LibraryAlbum same = album("Same", "/m/s");
    QVERIFY(!albumPrecedes(same, same));
}

QTEST_GUILESS_MAIN(TestLibraryOrdering)
#include "tst_libraryordering.moc"
