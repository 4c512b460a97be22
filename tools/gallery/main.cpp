// ripwell-gallery --out DIR [--only NAME] [--list] [--palette light|dark] [--font-scale F]
//                 [--check-contrast] [--check-cut]
//
// Renders named states of the screens to DIR/<screen>/<state>.png with a fixed look (Fusion,
// a fixed palette and font, no animations), so pictures from different machines compare.

#include "Gallery.h"
#include "GalleryLook.h"
#include "TextChecks.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QTextStream>

#include <cstdio>

namespace {

// A name matches exactly or by a whole leading path part. The added slash keeps a filter from
// matching half a word: "done" takes "done" and "done/empty" but not "donelist/empty". A filter
// that already ends in a slash is used as it is.
bool selected(const QString &name, const QString &only)
{
    // parser.value() gives an empty string when --only is left out, so no filter means every
    // state.
    if (only.isEmpty())
        return true;
    return name == only || name.startsWith(only.endsWith(QLatin1Char('/')) ? only : only + QLatin1Char('/'));
}

// The visible controls under `root` that a screen reader would announce without a name.
QStringList unnamedControls(QWidget *root)
{
    QStringList unnamed;
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    // findChildren() leaves out the widget it is called on, and the root may itself be a control.
    widgets.prepend(root);
    for (QWidget *widget : widgets) {
        // isVisible() is also false while an ancestor is hidden, so this has to run while the
        // state is still on screen. Scroll bars and header views need the early skip because they
        // derive from QAbstractSlider and QAbstractItemView and would count as controls below.
        if (!widget->isVisible() || qobject_cast<QScrollBar *>(widget) || qobject_cast<QHeaderView *>(widget))
            continue;
        const bool control = qobject_cast<QAbstractButton *>(widget) || qobject_cast<QComboBox *>(widget)
            || qobject_cast<QLineEdit *>(widget) || qobject_cast<QAbstractSlider *>(widget)
            || qobject_cast<QAbstractSpinBox *>(widget) || qobject_cast<QAbstractItemView *>(widget)
            || qobject_cast<QPlainTextEdit *>(widget) || qobject_cast<QTextEdit *>(widget);
        // A combo box's own line edit and a view's editors are named through their owner.
        if (!control || qobject_cast<QComboBox *>(widget->parentWidget()))
            continue;
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
        // A control without an accessibility interface counts as unnamed, and so does one whose
        // name is only spaces. The entry is the class name, followed by the object name if there
        // is one, as in "QPushButton cancel".
        if (!accessible || accessible->text(QAccessible::Name).trimmed().isEmpty())
            unnamed.append(QString::fromLatin1(widget->metaObject()->className())
                           + (widget->objectName().isEmpty() ? QString() : QLatin1Char(' ') + widget->objectName()));
    }
    return unnamed;
}

// What a render checks besides the picture itself.
struct Checks {
    bool contrast = false; // every text reads against what is behind it
    bool whole = false;    // no text is cut without a sign
};

// Shows one state, checks it, saves its picture and reads that back. It returns true only when all
// of this succeeds; otherwise it has written at least one line to `err` that starts with the
// state's name.
bool render(const ripwell::gallery::Screen &screen, const QDir &out, QTextStream &err, Checks checks = {})
{
    ripwell::gallery::ShownState shown = ripwell::gallery::showState(screen);
    if (!shown.widget) {
        err << screen.name << ": nothing to show\n";
        return false;
    }
    if (!shown.ready) {
        err << screen.name << ": the state didn't settle\n";
        return false;
    }
    QWidget *widget = shown.widget.get();
    // The names, the picture and the faults are all collected before closeState(), because they
    // need the live widget. After that call only these results are used, not `widget`.
    const QStringList unnamed = unnamedControls(widget);
    const QPixmap picture = widget->grab();
    QStringList faults;
    // The contrast check gets the image of the same grab that is saved, so a reported fault can be
    // found in the PNG.
    if (checks.contrast)
        faults += ripwell::gallery::lowContrastTexts(widget, picture.toImage());
    if (checks.whole)
        faults += ripwell::gallery::cutTexts(widget);
    ripwell::gallery::closeState(shown.widget);
    if (picture.isNull()) {
        err << screen.name << ": the grab is empty\n";
        return false;
    }
    // This check runs whatever the flags say, and it returns before anything is written to disk.
    if (!unnamed.isEmpty()) {
        err << screen.name << ": controls without an accessible name: " << unnamed.join(QStringLiteral(", ")) << "\n";
        return false;
    }

    // Unlike the failures above, contrast and cut faults don't stop the render: the picture is
    // still written so that it can be looked at, and the last line then returns false.
    for (const QString &fault : std::as_const(faults))
        err << screen.name << ": " << fault << "\n";

    // The slash in a state's name becomes a folder: "done/empty" goes to DIR/done/empty.png, so
    // DIR/done has to exist before save(). mkpath() also succeeds when the folder is already
    // there.
    const QString path = out.filePath(screen.name + QStringLiteral(".png"));
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !picture.save(path, "PNG")) {
        err << screen.name << ": can't write " << path << "\n";
        return false;
    }
    // Read the file back: a picture that doesn't load is a failure, whatever the writer said.
    QImageReader reader(path, "png");
    const QImage image = reader.read();
    if (image.isNull() || image.size() != picture.size()) {
        err << screen.name << ": " << path << " isn't a readable PNG (" << reader.errorString() << ")\n";
        return false;
    }
    return faults.isEmpty();
}

} // namespace

// Exits with 0 when every chosen state passed, 1 when a state failed or the folder can't be made,
// and 2 when the options ask for something that can't be done.
int main(int argc, char *argv[])
{
    // This has to come before the QApplication, whose constructor loads the platform plugin; a
    // choice made later would have no effect.
    ripwell::gallery::drawOffscreenUnlessAsked();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ripwell-gallery"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Renders the screens of Ripwell to PNG files."));
    parser.addHelpOption();
    const QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("Folder for the pictures."),
                                       QStringLiteral("DIR"));
    const QCommandLineOption onlyOption(QStringLiteral("only"),
                                        QStringLiteral("Only the state NAME, or every state of screen NAME."),
                                        QStringLiteral("NAME"));
    const QCommandLineOption listOption(QStringLiteral("list"), QStringLiteral("Print the names of the states."));
    const QCommandLineOption paletteOption(QStringLiteral("palette"),
                                           QStringLiteral("The colour scheme: light (the default) or dark."),
                                           QStringLiteral("NAME"), QStringLiteral("light"));
    const QCommandLineOption fontScaleOption(
        QStringLiteral("font-scale"), QStringLiteral("The default font's size as a multiple of the usual (1 to 3)."),
        QStringLiteral("F"), QStringLiteral("1"));
    const QCommandLineOption contrastOption(
        QStringLiteral("check-contrast"),
        QStringLiteral("Fail a state with a text below 4.5:1 (3:1 if large) against "
                       "what is behind it."));
    const QCommandLineOption wholeOption(QStringLiteral("check-cut"),
                                         QStringLiteral("Fail a state with a text cut without \u2026 and its whole "
                                                        "text as tooltip and name."));
    parser.addOptions({outOption, onlyOption, listOption, paletteOption, fontScaleOption, contrastOption, wholeOption});
    // process() ends the program itself after --help or an unknown option, so the code below sees
    // only options that were declared above.
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    const QString only = parser.value(onlyOption);
    std::vector<ripwell::gallery::Screen> chosen;
    for (const auto &screen : ripwell::gallery::screens()) {
        if (selected(screen.name, only))
            chosen.push_back(screen);
    }
    if (chosen.empty()) {
        err << "No state is called " << only << "\n";
        return 2;
    }

    // Listing comes before the check for --out, so it needs no folder. It prints only what --only
    // let through.
    if (parser.isSet(listOption)) {
        for (const auto &screen : chosen)
            out << screen.name << "\n";
        return 0;
    }
    if (!parser.isSet(outOption)) {
        err << "Give the folder for the pictures with --out DIR.\n";
        return 2;
    }

    const QString paletteName = parser.value(paletteOption);
    if (paletteName != QLatin1String("light") && paletteName != QLatin1String("dark")) {
        err << "The palette is light or dark, not " << paletteName << "\n";
        return 2;
    }
    bool scaleRead = false;
    const qreal fontScale = parser.value(fontScaleOption).toDouble(&scaleRead);
    if (!scaleRead || fontScale < 1 || fontScale > 3) {
        err << "The font scale is a number from 1 to 3, not " << parser.value(fontScaleOption) << "\n";
        return 2;
    }
    // The look is set once, before the first state is built, so all pictures of a run share it.
    ripwell::gallery::fixLook(paletteName == QLatin1String("dark"), fontScale);
    const QDir folder(parser.value(outOption));
    if (!QDir().mkpath(folder.absolutePath())) {
        err << "Can't make " << folder.absolutePath() << "\n";
        return 1;
    }
    // The services run around the whole loop. Nothing between here and stopServices() returns
    // early, and a new exit in the loop would have to keep that.
    ripwell::gallery::startServices();
    int failures = 0;
    for (const auto &screen : chosen) {
        // The two flags fill Checks by position, contrast first and then whole. Both are bool, so
        // reordering the fields would swap the checks without a compiler error. A failed state is
        // counted and the loop goes on, so one run reports every failure.
        if (render(screen, folder, err, {parser.isSet(contrastOption), parser.isSet(wholeOption)}))
            out << folder.filePath(screen.name + QStringLiteral(".png")) << "\n";
        else
            ++failures;
        // The two streams buffer separately. Flushing both after each state keeps paths and faults
        // in step, and keeps what was reported so far if a later state crashes.
        out.flush();
        err.flush();
    }
    ripwell::gallery::stopServices();
    return failures == 0 ? 0 : 1;
}
