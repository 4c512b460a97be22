#include "views/disc/LookupSheet.h"
#include "support/AccessibleTree.h"
#include "support/DiscScreenModel.h"
#include "views/kit/text/PlainWidgets.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>

using namespace ripwell;
using ripwell::testsupport::DiscScreenModel;

namespace {

using Button = LookupSheet::FooterButton;
using Action = LookupSheet::Action;

// The lookup sheet of a model with a disc, opened to rip or for the album's details.
struct Sheet {
    DiscScreenModel fixture;
    AppModel &app = fixture.make();
    std::unique_ptr<LookupSheet> sheet;

    explicit Sheet(bool startsRip = true)
    {
        fixture.insert(DiscScreenModel::disc(4));
        app.openLookup(startsRip);
        sheet = std::make_unique<LookupSheet>(*app.lookup(), app);
        sheet->show();
    }

    // The footer's buttons on show, leading to trailing.
    QList<QPushButton *> buttons() const
    {
        QList<QPushButton *> buttons;
        for (QPushButton *button : sheet->findChildren<QPushButton *>()) {
            if (button->isVisibleTo(sheet.get()) && button->parentWidget() == sheet.get())
                buttons << button;
        }
        std::sort(buttons.begin(), buttons.end(), [](QPushButton *a, QPushButton *b) { return a->x() < b->x(); });
        return buttons;
    }

    QStringList titles() const
    {
        QList<QPushButton *> buttons;
        for (QPushButton *button : sheet->findChildren<QPushButton *>()) {
            if (button->isVisibleTo(sheet.get()) && button->parentWidget() == sheet.get())
                buttons << button;
        }
        std::sort(buttons.begin(), buttons.end(), [](QPushButton *a, QPushButton *b) { return a->x() < b->x(); });
        QStringList list;
        for (QPushButton *button : buttons)
            list << button->accessibleName() + (button->isDefault() ? QStringLiteral("*") : QString());
        return list;
    }
};

} // namespace

class TestLookupSheet : public QObject {
    Q_OBJECT

private slots:
    void footer_data()
    {
        QTest::addColumn<LookupModel::Step>("step");
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<bool>("committing");
        QTest::addColumn<bool>("startsRip");
        QTest::addColumn<QList<Button>>("expected");

        using Step = LookupModel::Step;
        QTest::newRow("album, nothing chosen")
            << Step::album << false << false << true
            << QList<Button>{{Action::continueToCovers, QStringLiteral("Enter Manually"), true, true, false}};
        QTest::newRow("album, a candidate chosen")
            << Step::album << true << false << true
            << QList<Button>{{Action::enterManually, QStringLiteral("Enter Manually"), false, true, false},
                             {Action::continueToCovers, QStringLiteral("Continue"), true, true, false}};
        QTest::newRow("cover") << Step::cover << true << false << true
                               << QList<Button>{{Action::backToAlbum, QStringLiteral("Back"), false, true, false},
                                                {Action::commit, QStringLiteral("Continue"), true, true, false}};
        QTest::newRow("cover, committing")
            << Step::cover << true << true << true
            << QList<Button>{{Action::backToAlbum, QStringLiteral("Back"), false, true, false},
                             {Action::commit, QStringLiteral("Continue"), true, false, true}};
        QTest::newRow("confirm, to rip") << Step::confirm << false << false << true
                                         << QList<Button>{
                                                {Action::backToCover, QStringLiteral("Back"), false, true, false},
                                                {Action::finish, QStringLiteral("Start Ripping"), true, true, false}};
        QTest::newRow("confirm, album info")
            << Step::confirm << false << false << false
            << QList<Button>{{Action::backToCover, QStringLiteral("Back"), false, true, false},
                             {Action::finish, QStringLiteral("Done"), true, true, false}};
    }
    void footer()
    {
        QFETCH(LookupModel::Step, step);
        QFETCH(bool, chosen);
        QFETCH(bool, committing);
        QFETCH(bool, startsRip);
        QFETCH(QList<Button>, expected);
        QCOMPARE(LookupSheet::footer(step, chosen, committing, startsRip), expected);
    }

    void frame()
    {
        Sheet s;
        QCOMPARE(s.sheet->size(), QSize(780, 610));
        QCOMPARE(s.sheet->windowModality(), Qt::WindowModal);
        QCOMPARE(s.titles(), (QStringList{QStringLiteral("Cancel"), QStringLiteral("Enter Manually*")}));
    }

    void trailingButtonsKeepTheStandardSpacing()
    {
        Sheet s;
        s.app.lookup()->setSelectedID(QStringLiteral("some release"));
        QApplication::processEvents();
        const QList<QPushButton *> buttons = s.buttons();
        QCOMPARE(buttons.size(), 3);
        const int gap = buttons[2]->geometry().left() - buttons[1]->geometry().right() - 1;
        QVERIFY(gap > 0);
        QCOMPARE(gap, standardButtonSpacing(s.sheet.get()));
    }

    void escapeCancels()
    {
        Sheet s;
        QTest::keyClick(s.sheet.get(), Qt::Key_Escape);
        QCOMPARE(s.app.lookup(), nullptr);
        QVERIFY(!s.sheet->isVisible());
    }

    void returnTakesTheDefaultButton()
    {
        Sheet s;
        QTest::keyClick(s.sheet.get(), Qt::Key_Return);
        QCOMPARE(s.app.lookup()->step(), LookupModel::Step::cover);
        QCOMPARE(s.titles(),
                 (QStringList{QStringLiteral("Cancel"), QStringLiteral("Back"), QStringLiteral("Continue*")}));
    }

    // Return in the search field and the "Search" button only search: the sheet stays on the
    // album step with the disc's own match chosen while the search runs.
    void returnInTheSearchFieldOnlySearches_data()
    {
        QTest::addColumn<bool>("byButton");
        QTest::newRow("Return") << false;
        QTest::newRow("Search button") << true;
    }
    void returnInTheSearchFieldOnlySearches()
    {
        QFETCH(bool, byButton);
        Sheet s;
        // The search answers late: the sheet is looked at while it runs.
        HttpTestServer::Answer late = HttpTestServer::Answer::json("{\"releases\": []}");
        late.delay = std::chrono::seconds(20);
        s.fixture.server.setAnswer(QStringLiteral("/ws/2/release"), late);
        LookupModel *lookup = s.app.lookup();
        lookup->setSelectedID(QStringLiteral("exact match"));
        auto *field = s.sheet->findChild<QLineEdit *>();
        QVERIFY(field);
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("Blue Train"));
        if (byButton) {
            QPushButton *search = nullptr;
            for (QPushButton *button : s.sheet->findChildren<QPushButton *>())
                if (button->text() == QStringLiteral("Search"))
                    search = button;
            QVERIFY(search);
            QTest::mouseClick(search, Qt::LeftButton);
            // Clicked, the button takes the focus and answers Return itself; back in the field,
            // Return goes to the sheet's default again.
            field->setFocus();
        } else {
            QTest::keyClick(field, Qt::Key_Return);
        }
        QVERIFY(lookup->isSearching());
        QTRY_VERIFY(!s.fixture.server.requests(QStringLiteral("/ws/2/release")).isEmpty());
        QCOMPARE(lookup->step(), LookupModel::Step::album);
        QCOMPARE(
            s.titles(),
            (QStringList{QStringLiteral("Cancel"), QStringLiteral("Enter Manually"), QStringLiteral("Continue*")}));
    }

    void enterManuallyDropsTheChoice()
    {
        Sheet s;
        s.app.lookup()->setSelectedID(QStringLiteral("some release"));
        QCOMPARE(
            s.titles(),
            (QStringList{QStringLiteral("Cancel"), QStringLiteral("Enter Manually"), QStringLiteral("Continue*")}));
        for (QPushButton *button : s.sheet->findChildren<QPushButton *>()) {
            if (button->isVisibleTo(s.sheet.get()) && button->accessibleName() == QStringLiteral("Enter Manually")) {
                QTest::mouseClick(button, Qt::LeftButton);
                break;
            }
        }
        QCOMPARE(s.app.lookup()->selectedID(), std::nullopt);
        QCOMPARE(s.app.lookup()->step(), LookupModel::Step::cover);
    }

    // Whatever has the focus in the confirm step is the one focused object assistive tools see,
    // and nothing unnamed can take the focus: the path preview once brought along a focused,
    // nameless filler of its own.
    void confirmStepReadsOneFocusedObject_data()
    {
        QTest::addColumn<QString>("control"); // the object name, or the accessible name, of the control
        QTest::newRow("path preview") << QStringLiteral("savePathPreview");
        QTest::newRow("artist field") << QStringLiteral("Artist");
        QTest::newRow("Start Ripping") << QStringLiteral("Start Ripping");
    }
    void confirmStepReadsOneFocusedObject()
    {
        QFETCH(QString, control);
        Sheet s;
        s.sheet->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(s.sheet.get()));
        s.app.lookup()->setStep(LookupModel::Step::confirm);
        QApplication::processEvents();
        QWidget *target = nullptr;
        for (QWidget *widget : s.sheet->findChildren<QWidget *>()) {
            if ((widget->objectName() == control || widget->accessibleName() == control)
                && widget->isVisibleTo(s.sheet.get()))
                target = widget;
        }
        QVERIFY2(target, qPrintable(control));
        target->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), target);
        const QString fault = testsupport::accessibleFocusFault(s.sheet.get());
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    void backAndConfirm()
    {
        Sheet s(false);
        LookupModel *lookup = s.app.lookup();
        lookup->showCovers();
        QTest::keyClick(s.sheet.get(), Qt::Key_Return); // commits
        QTRY_COMPARE(lookup->step(), LookupModel::Step::confirm);
        QCOMPARE(s.titles(), (QStringList{QStringLiteral("Cancel"), QStringLiteral("Back"), QStringLiteral("Done*")}));
        QTest::keyClick(s.sheet.get(), Qt::Key_Return);
        QCOMPARE(s.app.lookup(), nullptr);
        QCOMPARE(s.app.metadataStatus(), MetadataStatus::confirmed);
    }
};

QTEST_MAIN(TestLookupSheet)
#include "tst_lookupsheet.moc"
