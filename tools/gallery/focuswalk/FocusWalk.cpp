// Walks the keyboard through every state of the screen gallery: from the window, Tab goes from
// stop to stop until it comes back round. At each stop:
// - the stop has an accessible name;
// - it is on screen, inside its window and inside the view port of every scroll view that holds it;
// - it is the one focused object of the accessibility tree (its own items aside);
// - its picture with the focus differs from its picture without it by a mark: enough pixels that
//   stand out at least 3:1 from what was there before.
// Prints each fault and fails when there is one; with --out, keeps the pictures of the faults.

#include "Gallery.h"
#include "GalleryLook.h"
#include "StateWalk.h"

#include "views/kit/look/Colors.h"
#include "views/kit/focus/FocusInView.h"
#include "views/kit/focus/FocusMarks.h"

#include <QAccessible>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QMenu>
#include <QRegion>
#include <QSet>
#include <QTest>
#include <QTextStream>

#include <memory>

namespace {

using ripwell::gallery::closeState;
using ripwell::gallery::settle;

QString describe(QWidget *widget)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    const QString name = accessible ? accessible->text(QAccessible::Name) : QString();
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(widget->metaObject()->className()), name);
}

// Where `widget` or one of its children can be seen: a widget's own visible region leaves out
// what its opaque children cover, and a scroll area without a frame is all viewport.
QRegion shownRegion(QWidget *widget)
{
    QRegion shown = widget->visibleRegion();
    for (QWidget *child : widget->findChildren<QWidget *>()) {
        if (child->isVisible() && !child->isWindow())
            shown += child->visibleRegion().translated(child->mapTo(widget, QPoint(0, 0)));
    }
    return shown;
}

// The focused objects of the accessibility tree under `root` that are neither `focus` nor one of
// its own items.
void strayFocused(QAccessibleInterface *root, QAccessibleInterface *focus, QStringList &stray, int depth = 0)
{
    if (!root || !root->isValid() || depth > 40)
        return;
    if (root->object() == focus->object() && root->object())
        return;
    if (root->state().focused && !root->state().invisible) {
        const QString role = QAccessible::Role(root->role()) == QAccessible::Client ? QStringLiteral("client")
                                                                                    : QString::number(root->role(), 16);
        const QString kind =
            root->object() ? QString::fromLatin1(root->object()->metaObject()->className()) + u' ' : QString();
        stray << QStringLiteral("%1%2 \"%3\"").arg(kind, role, root->text(QAccessible::Name));
    }
    const int count = std::min(root->childCount(), 400);
    for (int i = 0; i < count; ++i)
        strayFocused(root->child(i), focus, stray, depth + 1);
}

// Pixels of `after` that stand out at least 3:1 from the same pixel of `before`, inside `area`.
int markPixels(const QImage &before, const QImage &after, const QRect &area)
{
    int count = 0;
    const QRect inside = area.intersected(before.rect()).intersected(after.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb a = before.pixel(x, y);
            const QRgb b = after.pixel(x, y);
            if (a == b)
                continue;
            if (ripwell::Colors::contrastRatio(QColor(a), QColor(b)) >= ripwell::kFocusMarkContrast)
                ++count;
        }
    }
    return count;
}

struct Walk : ripwell::gallery::WalkFaults {
    QDir out;
    bool keep = false;
    int stops = 0;

    void run(const ripwell::gallery::Screen &screen)
    {
        std::unique_ptr<QWidget> widget = showReady(screen);
        if (!widget)
            return;
        QWidget *window = widget->window();
        window->activateWindow();
        QApplication::setActiveWindow(window);
        settle();
        if (QApplication::activeWindow() != window) {
            fault(screen.name, QStringLiteral("the window can't be made active"));
            return;
        }

        QSet<QWidget *> seen;
        QWidget *first = nullptr;
        for (int step = 0; step < 200; ++step) {
            QWidget *from = QApplication::focusWidget() ? QApplication::focusWidget() : window;
            QTest::keyClick(from, Qt::Key_Tab);
            settle();
            QWidget *stop = QApplication::focusWidget();
            if (!stop) {
                if (step == 0) {
                    err << screen.name << ": no stop\n";
                    return; // a picture, nothing to focus
                }
                // Whether the focus was taken within the window or the window lost its activation.
                const bool stillActive = QApplication::activeWindow() == window;
                fault(screen.name,
                      QStringLiteral("Tab from %1 leads nowhere (%2)")
                          .arg(describe(from),
                               stillActive ? QStringLiteral("the window is still active")
                                           : QStringLiteral("another window is active")));
                return;
            }
            if (stop == first || seen.contains(stop))
                break;
            if (!first)
                first = stop;
            seen.insert(stop);
            ++stops;
            check(screen.name, window, stop);
            if (QApplication::focusWidget() != stop)
                stop->setFocus(Qt::TabFocusReason);
            settle();
        }
        closeState(widget);
    }

    void check(const QString &state, QWidget *window, QWidget *stop)
    {
        const QString who = describe(stop);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(stop);
        if (!accessible || accessible->text(QAccessible::Name).trimmed().isEmpty())
            fault(state, QStringLiteral("a stop without a name: %1").arg(who));

        const QRect place(stop->mapTo(window, QPoint(0, 0)), stop->size());
        if (!stop->isVisible() || shownRegion(stop).isEmpty() || !window->rect().intersects(place))
            fault(state, QStringLiteral("a stop out of sight: %1").arg(who));
        else if (!ripwell::isInView(stop))
            fault(state, QStringLiteral("a stop scrolled out of its view: %1").arg(who));

        if (accessible) {
            if (!accessible->state().focused)
                fault(state, QStringLiteral("a stop that doesn't say it is focused: %1").arg(who));
            QStringList stray;
            strayFocused(QAccessible::queryAccessibleInterface(window), accessible, stray);
            if (!stray.isEmpty())
                fault(state, QStringLiteral("focused besides %1: %2").arg(who, stray.join(QStringLiteral(", "))));
        }

        // The mark: the stop's place and a few pixels round it, with and without the focus.
        const QImage focused = window->grab().toImage();
        QImage plain;
        if (auto *menu = qobject_cast<QMenu *>(stop)) {
            // A menu keeps the focus while Tab moves through its items: its mark is the
            // highlight of the item Tab reached.
            QAction *active = menu->activeAction();
            menu->setActiveAction(nullptr);
            settle();
            plain = window->grab().toImage();
            menu->setActiveAction(active);
            settle();
        } else {
            stop->clearFocus();
            settle();
            plain = window->grab().toImage();
            stop->setFocus(Qt::TabFocusReason);
            settle();
        }
        const qreal ratio = focused.devicePixelRatio();
        const QRect area(QRectF(QRectF(place.adjusted(-3, -3, 3, 3)).topLeft() * ratio,
                                QRectF(place.adjusted(-3, -3, 3, 3)).size() * ratio)
                             .toRect());
        // At least a line along the stop's shorter side: a ring, an outline, an underline.
        const int needed = std::max(12, int(std::min(stop->width(), stop->height()) * ratio));
        const int found = markPixels(plain, focused, area);
        if (found < needed) {
            fault(state,
                  QStringLiteral("%1 is marked by %2 pixels of 3:1 (%3 needed)").arg(who).arg(found).arg(needed));
            if (keep) {
                const QString base =
                    QString(state).replace(QLatin1Char('/'), QLatin1Char('-')) + QStringLiteral("-%1").arg(faults);
                focused.copy(area).save(out.filePath(base + QStringLiteral("-focused.png")));
                plain.copy(area).save(out.filePath(base + QStringLiteral("-plain.png")));
            }
        }
    }
};

} // namespace

int main(int argc, char *argv[])
{
    ripwell::gallery::drawOffscreenUnlessAsked();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ripwell-gallery"));

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption onlyOption = ripwell::gallery::onlyOption();
    const QCommandLineOption paletteOption(QStringLiteral("palette"),
                                           QStringLiteral("light, dark, darker, or a colour scheme file (.conf)."),
                                           QStringLiteral("NAME"), QStringLiteral("light"));
    const QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("Keep the faults' pictures here."),
                                       QStringLiteral("DIR"));
    parser.addOptions({onlyOption, paletteOption, outOption});
    parser.process(app);

    QTextStream err(stderr);
    if (!ripwell::gallery::fixLook(parser.value(paletteOption))) {
        err << "The palette is one of " << ripwell::gallery::schemeNames().join(QStringLiteral(", ")) << "\n";
        return 2;
    }

    Walk walk{{err}, QDir(parser.value(outOption)), parser.isSet(outOption)};
    if (walk.keep)
        QDir().mkpath(walk.out.absolutePath());
    const int walked = ripwell::gallery::walkStates(ripwell::gallery::screens(), parser.value(onlyOption),
                                                    [&](const ripwell::gallery::Screen &screen) { walk.run(screen); });
    err << walked << " states walked, " << walk.stops << " stops, " << walk.faults << " faults\n";
    // A walk over nothing proves nothing.
    if (walked == 0 || walk.stops == 0)
        return 2;
    return walk.faults == 0 ? 0 : 1;
}
