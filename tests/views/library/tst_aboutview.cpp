#include "engine/AppName.h"
#include "support/AccessibleTree.h"
#include "support/DesktopFont.h"
#include "views/library/AboutView.h"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextBlock>
#include <QTextLayout>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace ripwell;

namespace {

// Goes by the accessible name because button titles repeat: both libraries in the list test have
// the title "View License" and are told apart as "View License for libexample" and "View License
// for libgone". The first match wins, and null means that no button has the name.
QPushButton *buttonNamed(QWidget *root, const QString &name)
{
    // findChildren() searches the whole tree below root, so buttons nested inside the scrolled
    // content are found too.
    for (auto *button : root->findChildren<QPushButton *>())
        if (button->accessibleName() == name)
            return button;
    return nullptr;
}

// Writes the bytes unchanged, so deliberately malformed text reaches the reader as it is.
// WriteOnly empties an existing file first, which lets several tests and data rows reuse one name.
// An empty string tells that the file couldn't be opened or written in full.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    // The write is tried only after a successful open. It returns the number of bytes taken or -1,
    // so a short write and an error both differ from the size; for an empty array 0 equals 0 and
    // counts as written.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    // Leaving the function destroys the QFile, which flushes and closes it, so the caller finds
    // the complete contents at this path.
    return path;
}

} // namespace

// Qt Test runs the private slots as tests, with initTestCase() first; a slot ending in _data fills
// the table for the test of the same name, which then runs once per row. The tests build their own
// windows and share just the folder and the fallback sentence.
class TestAboutView : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object and is removed with its contents. Files stay from one test
    // to the next, so a test that depends on certain contents writes them itself.
    QTemporaryDir m_dir;
    // The sentence a sheet shows in place of a LAME text that can't be read. Set in
    // initTestCase(), before any test compares with it.
    QString m_fallback;

    // Keeps the real titles and button titles and swaps just the two paths. Index 0 takes copying
    // and index 1 takes notes, the order that licenseList() pins down.
    QList<BundledLicense> licensesIn(const QString &copying, const QString &notes) const
    {
        // A copy of its own: QList detaches on the first write, so changing the paths here leaves
        // other holders of the list as they were.
        QList<BundledLicense> licenses = BundledLicense::all();
        licenses[0].path = copying;
        licenses[1].path = notes;
        return licenses;
    }

private slots:
    // When a check fails here Qt Test runs none of the tests, which would otherwise fail one after
    // another for want of the folder.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The host is taken from the program, while the wording is spelled out here, so a changed
        // sentence has to be changed in this place as well.
        m_fallback = QStringLiteral("The license is available at %1.").arg(AboutLinks::lameProjectHost());
    }

    // Fixes the number, order and titles of the entries, which other tests rely on when they index
    // the list or look up "View License" and "View Notes".
    void licenseList()
    {
        const auto licenses = BundledLicense::all();
        // Comes before the indexing because a failed QCOMPARE leaves the test, and operator[]
        // needs an index within the list.
        QCOMPARE(licenses.size(), 2);
        QCOMPARE(licenses[0].resource, QStringLiteral("LAME-COPYING"));
        QCOMPARE(licenses[0].title, QStringLiteral("GNU Lesser General Public License"));
        QCOMPARE(licenses[0].buttonTitle, QStringLiteral("View License"));
        QCOMPARE(licenses[1].resource, QStringLiteral("LAME-LICENSE"));
        QCOMPARE(licenses[1].title, QStringLiteral("LAME License Notes"));
        QCOMPARE(licenses[1].buttonTitle, QStringLiteral("View Notes"));
    }

    // The rows draw the line between text and no text: valid UTF-8 up to the size cap is readable,
    // everything else must give no value. An empty file is on the readable side, so its sheet
    // stays empty instead of showing the fallback.
    void readsLicenseText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("readable");

        QTest::newRow("plain ASCII") << QByteArray("GNU LESSER GENERAL PUBLIC LICENSE\nVersion 2.1\n") << true;
        QTest::newRow("UTF-8 names") << QByteArray("Copyright \xc2\xa9 Mike Cheng, Takehiro Tominaga\n") << true;
        QTest::newRow("empty file") << QByteArray() << true;
        // In UTF-8 the byte A9 can only continue a character, so standing alone it is invalid. One
        // such byte makes the whole file unreadable; it isn't replaced by a substitute character.
        QTest::newRow("Latin-1 byte") << QByteArray("Copyright \xa9 1999\n") << false;
        // E2 opens a sequence of three bytes, but the file ends after two.
        QTest::newRow("cut in a sequence") << QByteArray("ends in \xe2\x80") << false;
        // C0 AF would spell "/" (2F) in two bytes, a longer form than needed, which UTF-8 forbids.
        // The literal is split before the b because a hex escape takes in every hex digit that
        // follows, so the b would become part of the number.
        QTest::newRow("overlong slash") << QByteArray("a\xc0\xaf"
                                                      "b")
                                        << false;
        // The cap is inclusive: a file of exactly kMaxLicenseTextBytes is read whole, and one more
        // byte makes it refused, not shortened.
        QTest::newRow("exactly the cap") << QByteArray(kMaxLicenseTextBytes, 'a') << true;
        QTest::newRow("one byte over the cap") << QByteArray(kMaxLicenseTextBytes + 1, 'a') << false;
    }

    // Takes the same file through readLicenseText() and licenseSheetText(), to show that the
    // sheet's text follows the reader's verdict.
    void readsLicenseText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, readable);
        // Named after the data row, so each case has a file of its own.
        const QString path = writeFile(m_dir, QStringLiteral("%1.txt").arg(QTest::currentDataTag()), bytes);
        QVERIFY(!path.isEmpty());

        // The optional keeps "unreadable" apart from "empty": the empty file gives a value that
        // holds an empty string.
        const auto text = readLicenseText(path);
        QCOMPARE(text.has_value(), readable);
        // By now has_value() is known to equal readable, so the optional is dereferenced only when
        // it holds a text.
        if (readable)
            QCOMPARE(*text, QString::fromUtf8(bytes));

        // The first entry lends the project host that the fallback names, which makes m_fallback
        // the sentence to expect once its path is replaced.
        BundledLicense license = BundledLicense::all().first();
        license.path = path;
        QCOMPARE(licenseSheetText(license), readable ? QString::fromUtf8(bytes) : m_fallback);
    }

    void missingOrUnreadableFileFallsBack()
    {
        // No test writes this name, so it stays absent in the shared folder whatever the order of
        // the tests.
        QVERIFY(!readLicenseText(m_dir.filePath(QStringLiteral("absent.txt"))));
        QVERIFY(!readLicenseText(m_dir.path())); // a folder, not a file
    }

    // The two files hold different texts, so a button that opened the other entry's sheet would be
    // caught by the title and by the text.
    void licenseButtonOpensItsSheetAndReturnCloses_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("licence") << "View License"
                                 << "GNU Lesser General Public License"
                                 << "the LGPL text";
        QTest::newRow("notes") << "View Notes"
                               << "LAME License Notes"
                               << "the LAME notes";
    }

    // Follows one licence there and back: the click makes the view hold a licence and a sheet, and
    // Return closes the sheet and clears both.
    void licenseButtonOpensItsSheetAndReturnCloses()
    {
        QFETCH(QString, button);
        QFETCH(QString, title);
        QFETCH(QString, text);
        const QString copying = writeFile(m_dir, QStringLiteral("copying.txt"), "the LGPL text");
        const QString notes = writeFile(m_dir, QStringLiteral("notes.txt"), "the LAME notes");
        AboutView view(licensesIn(copying, notes), [](const QUrl &) {});
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        QPushButton *open = buttonNamed(&view, button);
        QVERIFY(open);
        // click() emits its signal before it returns, so the sheet can be asked for straight away,
        // without running the event loop.
        open->click();
        LicenseSheet *sheet = view.licenseSheet();
        QVERIFY(sheet);
        QVERIFY(sheet->isVisible());
        QCOMPARE(view.license()->title, title);
        QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("licenseTitle"))->text(), title);
        QCOMPARE(sheet->findChild<QPlainTextEdit *>(QStringLiteral("licenseText"))->toPlainText(), text);
        QCOMPARE(sheet->height(), 560);
        QVERIFY(sheet->width() >= 460);

        // Closing may delete the sheet, at once or later. The guard turns null on deletion, so the
        // check after the key press accepts a deleted sheet as well as a hidden one and never
        // reads a dangling pointer.
        QPointer<LicenseSheet> guard(sheet);
        QTest::keyClick(sheet, Qt::Key_Return);
        QVERIFY(!guard || !guard->isVisible());
        QVERIFY(!view.license());
        QVERIFY(!view.licenseSheet());
    }

    // The licence text, focused, is the one focused object assistive tools see, with nothing
    // nameless inside it that reads as focused too.
    void licenseTextReadsAsOneFocusedText()
    {
        const QString copying = writeFile(m_dir, QStringLiteral("copying.txt"), "the LGPL text");
        const QString notes = writeFile(m_dir, QStringLiteral("notes.txt"), "the LAME notes");
        const QList<BundledLicense> licenses = licensesIn(copying, notes);
        AboutView view(licenses, [](const QUrl &) {});
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Opens the sheet directly, since the button's part is covered by another test.
        view.showLicense(licenses.constFirst());
        LicenseSheet *sheet = view.licenseSheet();
        QVERIFY(sheet);
        sheet->activateWindow();
        // The offscreen platform leaves a window-modal sheet's parent active.
        if (QApplication::activeWindow() != sheet)
            QApplication::setActiveWindow(sheet);
        // QApplication::focusWidget() looks at the active window, so the comparison below needs
        // the sheet to be active before the text takes the focus.
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        auto *text = sheet->findChild<QPlainTextEdit *>(QStringLiteral("licenseText"));
        QVERIFY(text);
        text->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), text);
        // An empty string means that nothing was found; otherwise it says what is wrong and
        // becomes the failure message.
        const QString fault = testsupport::accessibleFocusFault(sheet);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(text);
        QVERIFY(accessible && accessible->textInterface());
        // The end offset is exclusive: 0 to 8 takes the characters 0 to 7, the eight of "the
        // LGPL".
        QCOMPARE(accessible->textInterface()->text(0, 8), QStringLiteral("the LGPL"));
        sheet->reject();
    }

    // Neither path exists, yet both buttons must still open a sheet, with the fallback sentence as
    // its text.
    void missingLicenseShowsTheFallback()
    {
        AboutView view(licensesIn(m_dir.filePath(QStringLiteral("none-1")), m_dir.filePath(QStringLiteral("none-2"))),
                       [](const QUrl &) {});
        view.show();
        for (const QString &button : {QStringLiteral("View License"), QStringLiteral("View Notes")}) {
            buttonNamed(&view, button)->click();
            QVERIFY(view.licenseSheet());
            QCOMPARE(view.licenseSheet()->findChild<QPlainTextEdit *>()->toPlainText(), m_fallback);
            // Dismissed within the loop, so that the second round looks at a sheet opened by its
            // own button and not at the one left from the first.
            view.licenseSheet()->reject();
            QVERIFY(!view.license());
        }
    }

    // Nothing of the window reaches past its right edge, where it would be cut: it only scrolls
    // down. At the usual font and at larger ones.
    void contentFitsTheWindowsWidth_data()
    {
        QTest::addColumn<int>("pixelSize"); // 0: the usual font
        QTest::newRow("usual font") << 0;
        QTest::newRow("12 points") << 16;
        QTest::newRow("font half as large again") << 20;
    }
    void contentFitsTheWindowsWidth()
    {
        QFETCH(int, pixelSize);
        // Declared before the view, so the font is in force while the view is built and is given
        // back only after the view is destroyed.
        const testsupport::DesktopFont font(pixelSize);
        AboutView view(BundledLicense::all(), [](const QUrl &) {});
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Lets the pending layout and resize events run, so that the widths compared below are the
        // settled ones.
        QApplication::processEvents();
        // The size is the same for every row: larger text must find its room by wrapping and
        // scrolling, not by a wider window.
        QCOMPARE(view.size(), QSize(500, 680));
        // The scrolled content may be as wide as the viewport but not wider. A failure prints both
        // widths, content first.
        QVERIFY2(view.widget()->width() <= view.viewport()->width(),
                 qPrintable(QStringLiteral("%1 of %2").arg(view.widget()->width()).arg(view.viewport()->width())));
    }

    // One row per link button, found by accessible name. The website button and the logo have
    // different names but share one address.
    void linksOpenTheirPages_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QUrl>("url");
        QTest::newRow("support") << "Support" << AboutLinks::makerSupport();
        QTest::newRow("app page") << "App Page" << AboutLinks::appPage();
        QTest::newRow("website") << "Website" << AboutLinks::makerHome();
        QTest::newRow("logo") << "Vantrel website" << AboutLinks::makerHome();
        QTest::newRow("privacy") << "Privacy" << AboutLinks::privacy();
        QTest::newRow("licence page") << "License" << AboutLinks::license();
        QTest::newRow("LAME") << "LAME Project" << AboutLinks::lameProject();
        QTest::newRow("LAME sources") << "Source and Build Files" << AboutLinks::lameSources();
        QTest::newRow("data licence") << "Data License" << AboutLinks::musicBrainzDataLicense();
        QTest::newRow("covers") << "Cover Art Archive" << AboutLinks::coverArtArchive();
    }

    // The view is never shown, as click() works on a hidden button too, and the callback notes the
    // address instead of opening a browser.
    void linksOpenTheirPages()
    {
        QFETCH(QString, button);
        QFETCH(QUrl, url);
        // Declared before the view, whose callback holds a reference to it, so it outlives the
        // view.
        QList<QUrl> opened;
        AboutView view(BundledLicense::all(), [&opened](const QUrl &u) { opened << u; });
        QPushButton *link = buttonNamed(&view, button);
        QVERIFY(link);
        link->click();
        // Compares the whole list, so a click that opened nothing, or opened its page twice, fails
        // as well as a wrong address.
        QCOMPARE(opened, QList<QUrl>{url});
        QCOMPARE(url.scheme(), QStringLiteral("https"));
    }

    // The maker's pages are those of this program, not of a build for another system.
    void projectPagesAreThisProgramsOwn()
    {
        // Only the paths are compared, which leaves the host open.
        QCOMPARE(AboutLinks::appPage().path(), QStringLiteral("/software/ripwell/"));
        QCOMPARE(AboutLinks::privacy().path(), QStringLiteral("/software/ripwell/privacy/"));
        QCOMPARE(AboutLinks::license().path(), QStringLiteral("/software/ripwell/license/"));
        QCOMPARE(AboutLinks::makerSupport().path(), QStringLiteral("/support/product/ripwell/"));
    }

    // Every library is listed with its licence; its button shows the copyright file, or the
    // sentence that names its project's site when the file is missing.
    void linkedLibrariesAreListedWithTheirLicences()
    {
        const QString present = writeFile(m_dir, QStringLiteral("example-copyright"), "Example copyright\nGPL-3+\n");
        const QList<LinkedLibrary> libraries{
            {QStringLiteral("libexample"),
             QStringLiteral("GPL-3.0-or-later"),
             {QStringLiteral("libexample1"), QStringLiteral("libexample"), QStringLiteral("View License"), present,
              QStringLiteral("example.org")}},
            {QStringLiteral("libgone"),
             QStringLiteral("MIT"),
             {QStringLiteral("libgone0"), QStringLiteral("libgone"), QStringLiteral("View License"),
              m_dir.filePath(QStringLiteral("no-such-copyright")), QStringLiteral("gone.example")}},
        };
        // The third argument takes the place of the program's own list, which would depend on the
        // system.
        AboutView view(
            BundledLicense::all(), [](const QUrl &) {}, libraries);
        view.show();
        QStringList listed;
        for (QLabel *label : view.findChildren<QLabel *>(QStringLiteral("library")))
            listed << label->text();
        // Compared as a whole and in order, so a missing, additional or swapped entry fails.
        QCOMPARE(listed,
                 (QStringList{QStringLiteral("libexample — GPL-3.0-or-later"), QStringLiteral("libgone — MIT")}));

        buttonNamed(&view, QStringLiteral("View License for libexample"))->click();
        QVERIFY(view.licenseSheet());
        QCOMPARE(view.licenseSheet()->findChild<QPlainTextEdit *>()->toPlainText(),
                 QStringLiteral("Example copyright\nGPL-3+\n"));
        // Closed before the next click, so that licenseSheet() below can only be the second
        // library's.
        view.licenseSheet()->reject();
        buttonNamed(&view, QStringLiteral("View License for libgone"))->click();
        QCOMPARE(view.licenseSheet()->findChild<QPlainTextEdit *>()->toPlainText(),
                 QStringLiteral("The license is available at gone.example."));
        view.licenseSheet()->reject();
    }

    // The program's own list points at copyright files this system has installed.
    void everyLinkedLibrarysCopyrightFileIsInstalled()
    {
        const QList<LinkedLibrary> libraries = LinkedLibrary::all();
        // The lower bound keeps an empty or much shortened list from passing simply because the
        // loop has nothing to check.
        QVERIFY(libraries.size() >= 10);
        // Being present isn't enough: readLicenseText() also refuses files over the size cap or
        // not in UTF-8, so every file has to be one the sheet can show.
        for (const LinkedLibrary &library : libraries)
            QVERIFY2(readLicenseText(library.copyright.path), qPrintable(library.copyright.path));
    }

    // The licence of a copyright file is that of its "Files: *" paragraph, in SPDX's words;
    // other paragraphs (parts of the sources under other licences) don't count.
    void copyrightLicenceIsTheWholePackages_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("licence"); // empty: none
        // The blank line at the end closes the header paragraph; what a row adds starts a
        // paragraph of its own.
        const QByteArray header = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
                                  "Upstream-Name: example\n\n";
        QTest::newRow("or later, a major version")
            << header + "Files: *\nCopyright: someone\nLicense: LGPL-2+\n\nFiles: a/*\nLicense: LGPL-2.1+\n"
            << QStringLiteral("LGPL-2.0-or-later");
        // The paragraph for every file counts wherever it stands. The indented " text" line
        // continues the License field above it and starts no new one.
        QTest::newRow("the whole package's paragraph after another")
            << header + "Files: a/*\nLicense: BSD-3-clause\n text\n\nFiles: *\nLicense: GPL-3+\n"
            << QStringLiteral("GPL-3.0-or-later");
        // Without a plus the name stays as written, with no suffix added.
        QTest::newRow("a version and its minor") << header + "Files: *\nLicense: LGPL-2.1\n"
                                                 << QStringLiteral("LGPL-2.1");
        // The filling in of ".0" is for GNU versions: the 3 in BSD-3-clause is part of the name
        // and stays.
        QTest::newRow("not a GNU licence") << header + "Files: *\nLicense: BSD-3-clause\n"
                                           << QStringLiteral("BSD-3-clause");
        QTest::newRow("no paragraph for every file") << header + "Files: a/*\nLicense: MIT\n" << QString();
        QTest::newRow("not the machine-readable form") << QByteArray("This is free software.\n") << QString();
    }

    void copyrightLicenceIsTheWholePackages()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, licence);
        // The same file is overwritten for each row.
        const QString path = writeFile(m_dir, QStringLiteral("copyright"), contents);
        // The conditional yields an optional, so "no licence" is compared as an absent value and
        // not as an empty text.
        QCOMPARE(copyrightLicence(path), licence.isEmpty() ? std::nullopt : std::optional<QString>(licence));
    }

    // LAME's section and the Libraries list tell one licence, the one LAME's copyright file on
    // this system gives.
    void lameLicenceIsToldOnce()
    {
        // The installed package's file is the reference, so the test follows whatever licence this
        // system's LAME states.
        const std::optional<QString> installed =
            copyrightLicence(QStringLiteral("/usr/share/doc/libmp3lame0/copyright"));
        QVERIFY(installed);
        // Built from the program's own licences and libraries, since the question is whether two
        // parts of the real window agree.
        AboutView view;
        view.show();
        QStringList listed;
        QString section;
        for (QLabel *label : view.findChildren<QLabel *>()) {
            // The library labels are known by their object name; the space after LAME keeps out
            // names that merely begin with those letters.
            if (label->objectName() == QLatin1String("library") && label->text().startsWith(QLatin1String("LAME ")))
                listed << label->text();
            if (label->text().startsWith(QLatin1String("MP3 encoding uses LAME")))
                section = label->text();
        }
        QCOMPARE(listed, QStringList{QStringLiteral("LAME — ") + *installed});
        // The full stop belongs to the check: it ties the licence to the end of the sentence, so
        // "version 2.1" doesn't match a section that says "version 2.1 or later."
        QVERIFY2(section.contains(QStringLiteral("covered by ") + licenceInWords(*installed) + QLatin1Char('.')),
                 qPrintable(section));
        QCOMPARE(licenceInWords(QStringLiteral("LGPL-2.0-or-later")),
                 QStringLiteral("the GNU Lesser General Public License, version 2 or later"));
        QCOMPARE(licenceInWords(QStringLiteral("LGPL-2.1")),
                 QStringLiteral("the GNU Lesser General Public License, version 2.1"));
    }

    // Licence texts are laid out in 80 columns; the sheet shows each such line whole.
    void eightyColumnLinesAreNotBroken()
    {
        // Five rounds of 79 letters and a space, which make 80 columns, each followed by a short
        // line.
        QByteArray text;
        for (int i = 0; i < 5; ++i)
            text += QByteArray(79, char('a' + i)) + " \n" + QByteArray("short line\n");
        const QString path = writeFile(m_dir, QStringLiteral("wide.txt"), text);
        QList<BundledLicense> licenses = licensesIn(path, path);
        LicenseSheet sheet(licenses.first());
        sheet.show();
        // The blocks are laid out for the sheet's real width once it is on screen, so the line
        // counts are read after that.
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        auto *view = sheet.findChild<QPlainTextEdit *>(QStringLiteral("licenseText"));
        // Five rounds of two lines make ten blocks, and the newline at the very end opens an empty
        // eleventh.
        QCOMPARE(view->document()->blockCount(), 11);
        // A wrapped line would give its block a second layout line, so one line in every block
        // means that none was broken.
        for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next())
            QCOMPARE(block.layout()->lineCount(), 1);
    }

    void escapeAndCloseShortcutCloseTheSheetAndTheWindow_data()
    {
        QTest::addColumn<QKeySequence>("keys");
        QTest::newRow("Esc") << QKeySequence(Qt::Key_Escape);
        QTest::newRow("Ctrl+W") << QKeySequence(Qt::CTRL | Qt::Key_W);
    }

    // The same keys are pressed twice: the first press must close the sheet and leave the window,
    // the second must close the window.
    void escapeAndCloseShortcutCloseTheSheetAndTheWindow()
    {
        QFETCH(QKeySequence, keys);
        AboutMenuItem item;
        item.trigger();
        QPointer<QWidget> window = item.window();
        // Shortcuts work in the active window, so the test waits for the right one before either
        // key press.
        QVERIFY(QTest::qWaitForWindowActive(window));
        auto *view = qobject_cast<AboutView *>(window.data());
        buttonNamed(view, QStringLiteral("View License"))->click();
        QPointer<LicenseSheet> sheet = view->licenseSheet();
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        QTest::keySequence(sheet, keys);
        // The view forgets the sheet at once, while the sheet may take a little longer to
        // disappear, which is why the next check polls.
        QVERIFY(!view->licenseSheet());
        QTRY_VERIFY(!sheet || !sheet->isVisible());
        QVERIFY(window->isVisible());

        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keySequence(window, keys);
        QVERIFY(!window->isVisible());
    }

    // Closing hides the window but keeps it, and the next trigger shows the same object again.
    void menuItemReusesTheOneWindow()
    {
        AboutMenuItem item;
        QCOMPARE(item.text(), QStringLiteral("About ") + appDisplayName());
        item.trigger();
        // A guarded pointer: if closing destroyed the window, this would turn null and no longer
        // match the window shown by the second trigger.
        QPointer<QWidget> first = item.window();
        QVERIFY(first);
        QVERIFY(first->isVisible());
        QCOMPARE(first->windowTitle(), item.text());

        first->close();
        item.trigger();
        QCOMPARE(item.window(), first.data());
        QVERIFY(first->isVisible());
        // topLevelWidgets() includes hidden windows, so a second About window would be counted
        // even if it weren't visible.
        const auto windows = QApplication::topLevelWidgets();
        QCOMPARE(std::count_if(windows.begin(), windows.end(),
                               [](QWidget *w) { return qobject_cast<AboutView *>(w) != nullptr; }),
                 1);
    }
};

// Makes a QApplication, which widgets need, and runs the tests. The .moc include has to follow
// because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestAboutView)
#include "tst_aboutview.moc"
