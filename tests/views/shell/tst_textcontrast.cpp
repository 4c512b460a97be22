// Faint text on the real screens reads at 4.5:1 against what it is drawn on, worked out from the
// colours: every field's placeholder, the header's secondary details (Year, Genre) and the player
// bar's times, under light and dark palettes set while the screens are already up.

#include "app/AppTestSupport.h"
#include "support/PlayerRig.h"
#include "views/disc/AlbumHeader.h"
#include "views/disc/AlbumStep.h"
#include "views/disc/DiscView.h"
#include "views/disc/LookupConfirmStep.h"
#include "views/kit/look/Colors.h"
#include "views/kit/text/PlainWidgets.h"
#include "views/library/PlayerBar.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QTextEdit>

#include <memory>

using namespace ripwell;
using namespace apptest;

namespace {

struct Scheme {
    QColor window;
    QColor base;
    QColor text;
    // What the desktop's palette gives fields for their placeholder; invalid leaves the default.
    QColor placeholder;
};

QPalette paletteOf(const Scheme &scheme)
{
    QPalette palette = QStyleFactory::create(QStringLiteral("Fusion"))->standardPalette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, scheme.window);
        palette.setColor(group, QPalette::Button, scheme.window);
        palette.setColor(group, QPalette::Base, scheme.base);
        palette.setColor(group, QPalette::AlternateBase, scheme.base);
        palette.setColor(group, QPalette::WindowText, scheme.text);
        palette.setColor(group, QPalette::Text, scheme.text);
        palette.setColor(group, QPalette::ButtonText, scheme.text);
        if (scheme.placeholder.isValid())
            palette.setColor(group, QPalette::PlaceholderText, scheme.placeholder);
    }
    return palette;
}

// The colour a widget is drawn over: its own fill where it paints one, else the nearest
// ancestor that fills its background, else the window.
QColor surfaceUnder(const QWidget *widget)
{
    for (const QWidget *w = widget->parentWidget(); w; w = w->parentWidget()) {
        if (w->autoFillBackground() || w->isWindow())
            return w->palette().color(QPalette::Active, w->backgroundRole());
    }
    return widget->palette().color(QPalette::Active, QPalette::Window);
}

// The surfaces a field's text can land on: its own base where it fills one and, when it has no
// frame or a see-through base (it then reads as text on what is behind it), the surface under it.
QList<QColor> fieldSurfaces(const QWidget *field)
{
    QList<QColor> surfaces;
    const QColor base = field->palette().color(QPalette::Active, QPalette::Base);
    if (base.alpha() == 255)
        surfaces.append(base);
    const auto *line = qobject_cast<const QLineEdit *>(field);
    const auto *box = qobject_cast<const QFrame *>(field);
    const bool framed = line ? line->hasFrame() : box && box->frameShape() != QFrame::NoFrame;
    if (!framed || base.alpha() < 255)
        surfaces.append(surfaceUnder(field));
    return surfaces;
}

QString placeholderOf(const QWidget *field)
{
    if (const auto *line = qobject_cast<const QLineEdit *>(field))
        return line->placeholderText();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(field))
        return plain->placeholderText();
    if (const auto *rich = qobject_cast<const QTextEdit *>(field))
        return rich->placeholderText();
    return {};
}

// Every field and text box under `root`.
QList<QWidget *> fieldsOf(const QWidget *root)
{
    QList<QWidget *> fields;
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        if (qobject_cast<QLineEdit *>(widget) || qobject_cast<QPlainTextEdit *>(widget)
            || qobject_cast<QTextEdit *>(widget))
            fields.append(widget);
    }
    return fields;
}

QString describe(const QWidget *widget)
{
    return widget->accessibleName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                              : widget->accessibleName();
}

// Fails with what was drawn on what unless `color` reads at 4.5:1 on every one of `surfaces`.
bool readsOn(const QColor &color, const QList<QColor> &surfaces, const QString &what, QString *failure)
{
    for (const QColor &surface : surfaces) {
        const qreal ratio = Colors::contrastRatio(color, surface);
        if (ratio < Colors::kTextContrast) {
            *failure = QStringLiteral("%1: %2 on %3 reads %4:1")
                           .arg(what, color.name(QColor::HexArgb), surface.name(QColor::HexArgb))
                           .arg(ratio, 0, 'f', 2);
            return false;
        }
    }
    return true;
}

AppModel &makeModel(Harness &harness)
{
    harness.setDestination(harness.libraryPath());
    harness.server.setAnswer(kDiscPath, HttpTestServer::Answer::withStatus(404));
    return harness.make();
}

struct Screens {
    Screens() : model(makeModel(harness))
    {
        // A disc the lookup did not find: the fields stand empty and show their placeholders.
        model.applyLoadedDisc(discWithTracks(4));
        [&] { QVERIFY(waitFor([&] { return model.metadataStatus() == MetadataStatus::notFound; })); }();
        disc = std::make_unique<DiscView>(model);
        confirm = std::make_unique<lookupsheet::ConfirmStep>(model);
        lookup = new LookupModel(*model.disc(), &model, true, QList<ReleaseCandidate>());
        model.setLookup(lookup);
        albumStep = std::make_unique<AlbumStep>(*lookup);
        player.queue();
        bar = std::make_unique<PlayerBar>(player.model);
        for (QWidget *screen : roots()) {
            screen->resize(900, 600);
            screen->show();
        }
    }
    ~Screens() { model.setLookup(nullptr); }

    QList<QWidget *> roots() const { return {disc.get(), confirm.get(), albumStep.get(), bar.get()}; }

    struct Player : testsupport::PlayerRig {
        void queue()
        {
            PlayableItem item;
            item.url = QUrl::fromLocalFile(dir.filePath(QStringLiteral("1.mp3")));
            item.title = QStringLiteral("Song");
            item.duration = 225;
            model.play({item}, 0);
        }
    };

    Harness harness;
    AppModel &model;
    LookupModel *lookup = nullptr;
    Player player;
    std::unique_ptr<DiscView> disc;
    std::unique_ptr<lookupsheet::ConfirmStep> confirm;
    std::unique_ptr<AlbumStep> albumStep;
    std::unique_ptr<PlayerBar> bar;
};

} // namespace

Q_DECLARE_METATYPE(Scheme)

class TextContrastTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QApplication::setStyle(QStringLiteral("Fusion"));
        keepPlaceholdersReadable();
    }

    void cleanup() { QApplication::setPalette(QApplication::style()->standardPalette()); }

    void faintTextReads_data()
    {
        QTest::addColumn<Scheme>("scheme");
        QTest::newRow("light") << Scheme{QColor(0xef, 0xef, 0xef), Qt::white, Qt::black, {}};
        QTest::newRow("light, grey window, desktop placeholder")
            << Scheme{QColor(0xef, 0xef, 0xef), Qt::white, Qt::black, QColor(0x76, 0x76, 0x76)};
        QTest::newRow("light, window as base") << Scheme{QColor(0xef, 0xef, 0xef), QColor(0xef, 0xef, 0xef),
                                                         QColor(0x23, 0x26, 0x29), QColor(0x23, 0x26, 0x29, 0x80)};
        QTest::newRow("dark") << Scheme{QColor(0x35, 0x35, 0x35), QColor(0x2a, 0x2a, 0x2a), Qt::white, {}};
        QTest::newRow("darker, dim text") << Scheme{QColor(0x20, 0x20, 0x20), QColor(0x15, 0x15, 0x15),
                                                    QColor(0xc0, 0xc0, 0xc0), QColor(0x60, 0x60, 0x60)};
    }

    // Built under the default light palette, then switched to the scheme as the desktop would at
    // run time: what was worked out for the first palette must not stay.
    void faintTextReads()
    {
        QFETCH(Scheme, scheme);
        QApplication::setPalette(QApplication::style()->standardPalette());
        Screens screens;
        QApplication::setPalette(paletteOf(scheme));
        QCoreApplication::processEvents();

        int placeholders = 0;
        int fields = 0;
        QString failure;
        for (QWidget *root : screens.roots()) {
            for (QWidget *field : fieldsOf(root)) {
                ++fields;
                const QList<QColor> surfaces = fieldSurfaces(field);
                QVERIFY(!surfaces.isEmpty());
                const QColor text = field->palette().color(QPalette::Active, QPalette::Text);
                QVERIFY2(readsOn(text, surfaces, QStringLiteral("text of ") + describe(field), &failure),
                         qPrintable(failure));
                if (placeholderOf(field).isEmpty())
                    continue;
                ++placeholders;
                const QColor placeholder = field->palette().color(QPalette::Active, QPalette::PlaceholderText);
                QVERIFY2(readsOn(placeholder, surfaces, QStringLiteral("placeholder of ") + describe(field), &failure),
                         qPrintable(failure));
            }
        }
        // The disc header's four, the confirm step's fields and the album step's search field.
        QVERIFY2(placeholders >= 6, qPrintable(QStringLiteral("only %1 fields with a placeholder").arg(placeholders)));
        QVERIFY(fields > placeholders);

        // The secondary text: the header's details and the player bar's times.
        QList<QWidget *> secondary;
        for (QLineEdit *field : screens.disc->header()->findChildren<QLineEdit *>()) {
            if (field->accessibleName() == QLatin1String("Year") || field->accessibleName() == QLatin1String("Genre"))
                secondary.append(field);
        }
        for (const char *name : {"elapsedTime", "remainingTime"}) {
            if (auto *label = screens.bar->findChild<QLabel *>(QLatin1String(name)))
                secondary.append(label);
        }
        QCOMPARE(secondary.size(), 4);
        for (QWidget *widget : secondary) {
            const QColor text = widget->palette().color(QPalette::Active, widget->foregroundRole());
            QVERIFY2(readsOn(text, {surfaceUnder(widget)}, describe(widget) + widget->objectName(), &failure),
                     qPrintable(failure));
        }
    }
};

QTEST_MAIN(TextContrastTest)
#include "tst_textcontrast.moc"
