// Reads every state of the screen gallery through the accessibility interfaces, as a screen reader
// meets them:
// - every cell of every table that holds a widget (a result with its symbol) reads the text that
//   widget shows;
// - every slider has a value interface whose number is the number its value text shows (a
//   quality level, seconds of a time, per cent), and a value text;
// - no name or description of the accessibility tree reads markup (a tooltip's "<p>…</p>");
// - every alert reads as its title.
// Prints each fault and fails when there is one, and when it found no cell, slider or alert to read.

#include "Gallery.h"
#include "GalleryLook.h"
#include "StateWalk.h"
#include "TextChecks.h"

#include <QAccessible>
#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSlider>
#include <QTableView>
#include <QTextStream>

#include <cmath>
#include <memory>
#include <optional>

namespace {

using ripwell::gallery::closeState;

QString normalized(QString text)
{
    text.remove(QChar(0x2026)); // "…": the cut end of a shortened text
    return text.simplified();
}

// The first number a value text shows: "V0 · ≈ 245 kbps" is 0, "75 %" is 75, and a time
// ("0:45 of 3:20", "1:02:03") its seconds.
std::optional<double> shownNumber(const QString &text)
{
    static const QRegularExpression number(QStringLiteral(R"((\d+(?:\.\d+)?)((?::\d\d){0,2}))"));
    const QRegularExpressionMatch match = number.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    double value = match.captured(1).toDouble();
    for (const QString &part : match.captured(2).split(u':', Qt::SkipEmptyParts))
        value = value * 60 + part.toDouble();
    return value;
}

// Text made into markup for Qt's rich text, as a tooltip made from plain text is ("<p>…</p>",
// "&amp;" for "&"); a title that holds "<b>" as its own letters is data, read as it is.
bool readsMarkup(const QString &text)
{
    static const QRegularExpression wrapped(QStringLiteral(R"(^\s*<(p|qt|html)\b[^>]*>.*</\1>\s*$)"),
                                            QRegularExpression::CaseInsensitiveOption
                                                | QRegularExpression::DotMatchesEverythingOption);
    return wrapped.match(text).hasMatch();
}

struct Walk : ripwell::gallery::WalkFaults {
    int cells = 0;
    int sliders = 0;
    int alerts = 0;
    int objects = 0;

    void run(const ripwell::gallery::Screen &screen)
    {
        std::unique_ptr<QWidget> widget = showReady(screen);
        if (!widget)
            return;
        QWidget *window = widget->window();
        readTree(screen.name, QAccessible::queryAccessibleInterface(window));
        QList<QWidget *> widgets = window->findChildren<QWidget *>();
        widgets.prepend(window);
        for (QWidget *each : std::as_const(widgets)) {
            if (!each->isVisible())
                continue;
            if (auto *table = qobject_cast<QTableView *>(each))
                readCells(screen.name, table);
            else if (auto *slider = qobject_cast<QSlider *>(each))
                readSlider(screen.name, slider);
            else if (auto *box = qobject_cast<QMessageBox *>(each))
                readAlert(screen.name, box);
        }
        closeState(widget);
    }

    // Every object of the tree under `root`: its name and description are plain text.
    void readTree(const QString &state, QAccessibleInterface *root, int depth = 0)
    {
        if (!root || !root->isValid() || depth > 40)
            return;
        ++objects;
        for (QAccessible::Text t : {QAccessible::Name, QAccessible::Description}) {
            const QString text = root->text(t);
            if (readsMarkup(text)) {
                const QString kind = root->object() ? QString::fromLatin1(root->object()->metaObject()->className())
                                                    : QStringLiteral("role %1").arg(int(root->role()), 0, 16);
                fault(state,
                      QStringLiteral("%1 \"%2\" reads markup as its %3: %4")
                          .arg(kind, root->text(QAccessible::Name),
                               t == QAccessible::Name ? QStringLiteral("name") : QStringLiteral("description"), text));
            }
        }
        const int count = std::min(root->childCount(), 2000);
        for (int i = 0; i < count; ++i)
            readTree(state, root->child(i), depth + 1);
    }

    // Each cell that holds a widget reads, through the table's interface, what that widget shows.
    void readCells(const QString &state, QTableView *view)
    {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(view);
        QAccessibleTableInterface *table = accessible ? accessible->tableInterface() : nullptr;
        QAbstractItemModel *model = view->model();
        if (!table || !model)
            return;
        for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
            for (int column = 0; column < model->columnCount(view->rootIndex()); ++column) {
                QWidget *shown = view->indexWidget(model->index(row, column, view->rootIndex()));
                if (!shown || !shown->isVisible())
                    continue;
                QStringList texts;
                for (const ripwell::gallery::DrawnText &drawn : ripwell::gallery::drawnTexts(shown)) {
                    if (!normalized(drawn.text).isEmpty())
                        texts << normalized(drawn.text);
                }
                if (texts.isEmpty())
                    continue;
                ++cells;
                QAccessibleInterface *cell = table->cellAt(row, column);
                const QString name = cell ? normalized(cell->text(QAccessible::Name)) : QString();
                for (const QString &text : std::as_const(texts)) {
                    if (!name.contains(text)) {
                        fault(state,
                              QStringLiteral("%1, row %2, column %3 shows \"%4\" and reads \"%5\"")
                                  .arg(view->accessibleName())
                                  .arg(row + 1)
                                  .arg(column + 1)
                                  .arg(texts.join(u' '), name));
                        break;
                    }
                }
            }
        }
    }

    // The slider's number is the number its text shows.
    void readSlider(const QString &state, QSlider *slider)
    {
        ++sliders;
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(slider);
        const QString who = slider->accessibleName();
        QAccessibleValueInterface *value = accessible ? accessible->valueInterface() : nullptr;
        if (!value) {
            fault(state, QStringLiteral("the slider \"%1\" has no value").arg(who));
            return;
        }
        const QString text = accessible->text(QAccessible::Value);
        const std::optional<double> number = shownNumber(text);
        if (!number) {
            fault(state, QStringLiteral("the slider \"%1\" reads no number in its value text \"%2\"").arg(who, text));
            return;
        }
        // The text shows whole units (a second, a per cent), the value may hold part of one.
        const double current = value->currentValue().toDouble();
        if (std::abs(current - *number) >= 1.0) {
            fault(
                state,
                QStringLiteral("the slider \"%1\" reads %2 and shows \"%3\"").arg(who, QString::number(current), text));
        }
        // The text reaches a screen reader as the slider's description, as the bus carries the
        // value itself only as a number.
        if (accessible->text(QAccessible::Description) != text)
            fault(state, QStringLiteral("the slider \"%1\" doesn't describe itself as \"%2\"").arg(who, text));
    }

    void readAlert(const QString &state, QMessageBox *box)
    {
        ++alerts;
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(box);
        const QString name = accessible ? accessible->text(QAccessible::Name) : QString();
        if (name != box->text())
            fault(state, QStringLiteral("the alert \"%1\" reads as \"%2\"").arg(box->text(), name));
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
    parser.addOptions({onlyOption});
    parser.process(app);

    QTextStream err(stderr);
    ripwell::gallery::fixLook(QStringLiteral("light"));
    Walk walk{{err}};
    const QString only = parser.value(onlyOption);
    const int walked = ripwell::gallery::walkStates(ripwell::gallery::screens(), only,
                                                    [&](const ripwell::gallery::Screen &screen) { walk.run(screen); });
    err << walked << " states read, " << walk.objects << " objects, " << walk.cells << " cells with widgets, "
        << walk.sliders << " sliders, " << walk.alerts << " alerts, " << walk.faults << " faults\n";
    // A walk over nothing proves nothing.
    if (walked == 0 || (only.isEmpty() && (walk.cells == 0 || walk.sliders == 0 || walk.alerts == 0)))
        return 2;
    return walk.faults == 0 ? 0 : 1;
}
