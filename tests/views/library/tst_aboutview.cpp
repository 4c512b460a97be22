#include "engine/AppName.h"
#include "views/library/AboutView.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace ripwell;

namespace {

QPushButton *buttonNamed(QWidget *root, const QString &name)
{
    for (auto *button : root->findChildren<QPushButton *>())
        if (button->accessibleName() == name)
            return button;
    return nullptr;
}

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

} // namespace

class TestAboutView : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_fallback;

    QList<BundledLicense> licensesIn(const QString &copying, const QString &notes) const
    {
        QList<BundledLicense> licenses = BundledLicense::all();
        licenses[0].path = copying;
        licenses[1].path = notes;
        return licenses;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_fallback = QStringLiteral("The license is available at %1.").arg(AboutLinks::lameProjectHost());
    }

    void licenseList()
    {
        const auto licenses = BundledLicense::all();
        QCOMPARE(licenses.size(), 2);
        QCOMPARE(licenses[0].resource, QStringLiteral("LAME-COPYING"));
        QCOMPARE(licenses[0].title, QStringLiteral("GNU Lesser General Public License"));
        QCOMPARE(licenses[0].buttonTitle, QStringLiteral("View License"));
        QCOMPARE(licenses[1].resource, QStringLiteral("LAME-LICENSE"));
        QCOMPARE(licenses[1].title, QStringLiteral("LAME License Notes"));
        QCOMPARE(licenses[1].buttonTitle, QStringLiteral("View Notes"));
    }

    void readsLicenseText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("readable");

        QTest::newRow("plain ASCII") << QByteArray("GNU LESSER GENERAL PUBLIC LICENSE\nVersion 2.1\n") << true;
        QTest::newRow("UTF-8 names") << QByteArray("Copyright \xc2\xa9 Mike Cheng, Takehiro Tominaga\n") << true;
        QTest::newRow("empty file") << QByteArray() << true;
        QTest::newRow("Latin-1 byte") << QByteArray("Copyright \xa9 1999\n") << false;
        QTest::newRow("cut in a sequence") << QByteArray("ends in \xe2\x80") << false;
        QTest::newRow("overlong slash") << QByteArray("a\xc0\xaf" "b") << false;
        QTest::newRow("exactly the cap") << QByteArray(kMaxLicenseTextBytes, 'a') << true;
        QTest::newRow("one byte over the cap") << QByteArray(kMaxLicenseTextBytes + 1, 'a') << false;
    }

    void readsLicenseText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, readable);
        const QString path = writeFile(m_dir, QStringLiteral("%1.txt").arg(QTest::currentDataTag()), bytes);
        QVERIFY(!path.isEmpty());

        const auto text = readLicenseText(path);
        QCOMPARE(text.has_value(), readable);
        if (readable)
            QCOMPARE(*text, QString::fromUtf8(bytes));

        BundledLicense license = BundledLicense::all().first();
        license.path = path;
        QCOMPARE(licenseSheetText(license), readable ? QString::fromUtf8(bytes) : m_fallback);
    }

    void missingOrUnreadableFileFallsBack()
    {
        QVERIFY(!readLicenseText(m_dir.filePath(QStringLiteral("absent.txt"))));
        QVERIFY(!readLicenseText(m_dir.path())); // a folder, not a file
    }

    void licenseButtonOpensItsSheetAndReturnCloses_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("licence") << "View License" << "GNU Lesser General Public License" << "the LGPL text";
        QTest::newRow("notes") << "View Notes" << "LAME License Notes" << "the LAME notes";
    }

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
        open->click();
        LicenseSheet *sheet = view.licenseSheet();
        QVERIFY(sheet);
        QVERIFY(sheet->isVisible());
        QCOMPARE(view.license()->title, title);
        QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("licenseTitle"))->text(), title);
        QCOMPARE(sheet->findChild<QPlainTextEdit *>(QStringLiteral("licenseText"))->toPlainText(), text);
        QCOMPARE(sheet->size(), QSize(460, 560));

        QPointer<LicenseSheet> guard(sheet);
        QTest::keyClick(sheet, Qt::Key_Return);
        QVERIFY(!guard || !guard->isVisible());
        QVERIFY(!view.license());
        QVERIFY(!view.licenseSheet());
    }

    void missingLicenseShowsTheFallback()
    {
        AboutView view(licensesIn(m_dir.filePath(QStringLiteral("none-1")), m_dir.filePath(QStringLiteral("none-2"))),
                       [](const QUrl &) {});
        view.show();
        for (const QString &button : {QStringLiteral("View License"), QStringLiteral("View Notes")}) {
            buttonNamed(&view, button)->click();
            QVERIFY(view.licenseSheet());
            QCOMPARE(view.licenseSheet()->findChild<QPlainTextEdit *>()->toPlainText(), m_fallback);
            view.licenseSheet()->reject();
            QVERIFY(!view.license());
        }
    }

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

    void linksOpenTheirPages()
    {
        QFETCH(QString, button);
        QFETCH(QUrl, url);
        QList<QUrl> opened;
        AboutView view(BundledLicense::all(), [&opened](const QUrl &u) { opened << u; });
        QPushButton *link = buttonNamed(&view, button);
        QVERIFY(link);
        link->click();
        QCOMPARE(opened, QList<QUrl>{url});
        QCOMPARE(url.scheme(), QStringLiteral("https"));
    }

    void menuItemReusesTheOneWindow()
    {
        AboutMenuItem item;
        QCOMPARE(item.text(), QStringLiteral("About ") + appDisplayName());
        item.trigger();
        QPointer<QWidget> first = item.window();
        QVERIFY(first);
        QVERIFY(first->isVisible());
        QCOMPARE(first->windowTitle(), item.text());

        first->close();
        item.trigger();
        QCOMPARE(item.window(), first.data());
        QVERIFY(first->isVisible());
        const auto windows = QApplication::topLevelWidgets();
        QCOMPARE(std::count_if(windows.begin(), windows.end(),
                               [](QWidget *w) { return qobject_cast<AboutView *>(w) != nullptr; }),
                 1);
    }
};

QTEST_MAIN(TestAboutView)
#include "tst_aboutview.moc"
