/*
 * Finds text in a shown widget that is hard to read or cut off. drawnTexts renders the widget onto
 * a recording device whose paint engine notes each run of text instead of painting it, in the
 * widget's own coordinates. lowContrastTexts compares the colour of those runs with the commonest
 * colour around them in a picture of the same widget. cutTexts holds the runs against the room
 * they had, then goes through the widgets by kind and measures their texts. Both return messages,
 * and an empty list means nothing was found. The widget has to be visible, or its texts are
 * filtered out.
 */
#include "TextChecks.h"

#include "views/kit/look/Colors.h"
#include "views/kit/text/ElidedLabel.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QAccessible>
#include <QComboBox>
#include <QGuiApplication>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTextDocument>
#include <QToolButton>
#include <QWidget>

#include <cmath>

namespace ripwell::gallery {

namespace {

constexpr QChar kEllipsis(0x2026);

// Paints nothing; keeps every run of text with where, in which colour and by whom it was drawn.
class RecordingEngine final : public QPaintEngine {
public:
    // Claiming all features keeps QPainter from emulating any: text arrives as text items in the
    // painter's own coordinates, and the transform comes separately through updateState().
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) { }

    std::vector<DrawnText> texts;
    QSize deviceSize;

    // Each painter begins anew, so a transform, clip or opacity left by the last one doesn't leak
    // into the next.
    bool begin(QPaintDevice *) override
    {
        m_transform = QTransform();
        m_clip.reset();
        m_clipEnabled = true;
        m_opacity = 1;
        return true;
    }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }

    void updateState(const QPaintEngineState &state) override
    {
        // The state carries a value for everything, but only the parts flagged as dirty are new.
        // The transform is taken first because the clip below is mapped with it.
        const DirtyFlags dirty = state.state();
        if (dirty & DirtyTransform)
            m_transform = state.transform();
        if (dirty & DirtyPen)
            m_pen = state.pen();
        if (dirty & DirtyOpacity)
            m_opacity = state.opacity();
        if (dirty & DirtyClipEnabled)
            m_clipEnabled = state.isClipEnabled();
        // Clips are kept in device coordinates and as bounding boxes, so a rounded clip counts as
        // the rectangle around it.
        if (dirty & (DirtyClipRegion | DirtyClipPath)) {
            const QRectF area = (dirty & DirtyClipPath) ? m_transform.map(state.clipPath()).boundingRect()
                                                        : m_transform.map(state.clipRegion()).boundingRect();
            switch (state.clipOperation()) {
            case Qt::NoClip:
                m_clip.reset();
                break;
            case Qt::ReplaceClip:
                m_clip = area;
                break;
            case Qt::IntersectClip:
                // With no clip so far there is nothing to intersect, and the new area becomes the
                // clip. Otherwise 0 to 100 across met by 50 to 150 leaves 50 to 100.
                m_clip = m_clip ? m_clip->intersected(area) : area;
                break;
            }
        }
    }

    void drawTextItem(const QPointF &p, const QTextItem &item) override
    {
        const QString text = item.text();
        if (text.trimmed().isEmpty())
            return;
        DrawnText drawn;
        // During render() a widget paints through a painter whose device is that widget, which is
        // how a run finds its owner. Any other device gives null, and drawnTexts drops the run.
        drawn.widget = painter() ? dynamic_cast<QWidget *>(painter()->device()) : nullptr;
        drawn.text = text;
        drawn.font = item.font();
        // The point given is on the baseline, so the box starts an ascent above it: baseline 20,
        // ascent 12 and descent 4 make a box from 8 to 24.
        drawn.rect =
            m_transform.mapRect(QRectF(p.x(), p.y() - item.ascent(), item.width(), item.ascent() + item.descent()));
        // What the painter may draw on: its own clip, not the part of the widget its parents
        // leave in sight (which the checks take from the widget).
        QRectF visible(QPointF(-1e6, -1e6), QSizeF(2e6, 2e6));
        // Without an active clip the huge rectangle stays as it is and limits nothing.
        if (m_clip && m_clipEnabled)
            visible = visible.intersected(*m_clip);
        drawn.visible = visible;
        // The painter's opacity goes into the colour, so faded text is judged as it is seen and
        // not by its pen alone.
        drawn.color = Colors::withOpacity(m_pen.color(), m_opacity);
        texts.push_back(drawn);
    }

    // Everything else draws nothing.
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override { }
    void drawImage(const QRectF &, const QImage &, const QRectF &, Qt::ImageConversionFlags) override { }
    void drawTiledPixmap(const QRectF &, const QPixmap &, const QPointF &) override { }
    void drawPath(const QPainterPath &) override { }
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override { }
    void drawPolygon(const QPoint *, int, PolygonDrawMode) override { }
    void drawRects(const QRectF *, int) override { }
    void drawRects(const QRect *, int) override { }
    void drawLines(const QLineF *, int) override { }
    void drawLines(const QLine *, int) override { }
    void drawEllipse(const QRectF &) override { }
    void drawEllipse(const QRect &) override { }
    void drawPoints(const QPointF *, int) override { }
    void drawPoints(const QPoint *, int) override { }

private:
    QTransform m_transform;
    std::optional<QRectF> m_clip;
    bool m_clipEnabled = true;
    QPen m_pen;
    qreal m_opacity = 1;
};

// The surface that render() paints on. It supplies the measurements and hands the painting to the
// engine it owns, whose texts are read out afterwards.
class RecordingDevice final : public QPaintDevice {
public:
    explicit RecordingDevice(QSize size) : m_size(size) { m_engine.deviceSize = size; }
    ~RecordingDevice() override = default;

    QPaintEngine *paintEngine() const override { return &m_engine; }
    std::vector<DrawnText> &texts() { return m_engine.texts; }

protected:
    // The resolution follows the primary screen, or 96 without one, so fonts are laid out as for
    // that screen. A pixel ratio of 1 keeps recorded positions in the units widgets use. At 96
    // dots an inch, a width of 900 is 900 × 25.4 / 96, or 238 millimetres.
    int metric(PaintDeviceMetric metric) const override
    {
        const QScreen *screen = QGuiApplication::primaryScreen();
        const int dpi = screen ? qRound(screen->logicalDotsPerInch()) : 96;
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmWidthMM:
            return qRound(m_size.width() * 25.4 / dpi);
        case PdmHeightMM:
            return qRound(m_size.height() * 25.4 / dpi);
        case PdmNumColors:
            return 0;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return dpi;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return QPaintDevice::metric(metric);
    }

private:
    QSize m_size;
    // Mutable because paintEngine() is const in QPaintDevice but has to return an engine that can
    // be painted with.
    mutable RecordingEngine m_engine;
};

// Names a widget for a message by class and object name, leaving out Qt's internal "qt_" names. A
// scroll area's view port is named after its owner, so that of a QTreeView called "tracks" reads
// "QTreeView tracks's view".
QString describe(const QWidget *widget)
{
    if (!widget)
        return QStringLiteral("?");
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty() && !widget->objectName().startsWith(QLatin1String("qt_")))
        name += QLatin1Char(' ') + widget->objectName();
    const QWidget *parent = widget->parentWidget();
    if (parent && widget->objectName() == QLatin1String("qt_scrollarea_viewport"))
        return QStringLiteral("%1's view").arg(describe(parent));
    return name;
}

// Text is measured as it reads, without its tags: "<b>Low Water</b>" counts as "Low Water". A
// label set to plain text shows its tags, so there they stay.
QString plainText(const QLabel *label)
{
    const QString text = label->text();
    if (label->textFormat() == Qt::PlainText || !Qt::mightBeRichText(text))
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

// The last test catches widgets that count as visible but are wholly covered by their parents'
// edges, such as a row scrolled out of sight. Because of isVisible(), a screen that was never
// shown has no visible widgets at all.
bool isVisibleUnder(const QWidget *widget, const QWidget *screen)
{
    return widget->isVisibleTo(screen) && widget->isVisible() && !widget->visibleRegion().isEmpty();
}

// The screen's rectangle of what `widget` shows of itself.
QRectF shownRect(const QWidget *widget, const QWidget *screen)
{
    const QRect own = widget->visibleRegion().boundingRect();
    return QRectF(own.translated(widget->mapTo(screen, QPoint(0, 0))));
}

// A tooltip as it reads: rich text (a plain text kept on one line) as its plain text.
QString plainTip(const QString &tip)
{
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

// A shortened text names its whole text in its tooltip and its accessible name.
bool namesWholeText(QWidget *widget, const QString &whole)
{
    // Both halves are needed: the tooltip for the eye, the accessible text for a screen reader.
    // The two elided kinds may leave the tooltip empty; any other widget may not, and a tooltip
    // with other words fails for them too.
    const QString tip = plainTip(widget->toolTip());
    const bool tipped = tip.contains(whole)
        || (tip.isEmpty() && (qobject_cast<ElidedLabel *>(widget) || qobject_cast<ElidedLinkButton *>(widget)));
    // A value named by its title ("Folder") carries its whole text as its description.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    const bool named = accessible
        && (accessible->text(QAccessible::Name).contains(whole)
            || accessible->text(QAccessible::Description).contains(whole)
            || accessible->text(QAccessible::Value).contains(whole));
    return tipped && named;
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// A menu's disabled entry is drawn as the style draws what can't be chosen.
bool isInactiveItem(const DrawnText &text, const QWidget *screen)
{
    // Menu entries aren't widgets, so isEnabled() on the menu says nothing about one of them. The
    // action is looked up under the middle of the run, moved from the screen's coordinates to the
    // menu's.
    const auto *menu = qobject_cast<const QMenu *>(text.widget);
    if (!menu)
        return false;
    const QAction *action = menu->actionAt(text.rect.center().toPoint() - menu->mapTo(screen, QPoint(0, 0)));
    return action && !action->isEnabled();
}

// The scroll view whose view port holds `widget`, if any.
const QAbstractScrollArea *enclosingScrollArea(const QWidget *widget)
{
    // Climbs until a parent is a scroll area with the child as its view port. A scroll bar or
    // other part of the area beside its view port doesn't count as scrolled by it; a view port
    // passed in finds its own area.
    for (const QWidget *child = widget; child && child->parentWidget(); child = child->parentWidget()) {
        const auto *area = qobject_cast<const QAbstractScrollArea *>(child->parentWidget());
        if (area && area->viewport() == child)
            return area;
    }
    return nullptr;
}

} // namespace

std::vector<DrawnText> drawnTexts(QWidget *screen)
{
    // As large as the screen and rendered from its corner, so a run's rectangle is already in the
    // screen's coordinates.
    RecordingDevice device(screen->size());
    screen->render(&device, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    std::vector<DrawnText> texts = std::move(device.texts());
    // A run is kept if its painter belongs to a widget of this screen that is in sight, so callers
    // can use text.widget without a null check.
    std::erase_if(texts, [screen](const DrawnText &text) {
        return !text.widget || !(text.widget == screen || screen->isAncestorOf(text.widget))
            || !isVisibleUnder(text.widget, screen);
    });
    return texts;
}

// Takes the commonest colour in the area that isn't the text's own. The result is invalid when the
// area lies outside the picture or holds nothing but ink.
QColor surfaceColor(const QImage &picture, const QRect &area, const QColor &ink)
{
    // Translucent ink is blended with what lies under it, so its own colour wouldn't match the
    // pixels, and nothing is left out for it. Opaque ink is left out within 8 a channel: a red of
    // 100 covers 92 to 108.
    const bool opaqueInk = ink.isValid() && ink.alpha() == 255;
    const auto isInk = [&ink, opaqueInk](QRgb pixel) {
        return opaqueInk && qAbs(qRed(pixel) - ink.red()) <= 8 && qAbs(qGreen(pixel) - ink.green()) <= 8
            && qAbs(qBlue(pixel) - ink.blue()) <= 8;
    };
    const QRect inside = area.intersected(picture.rect());
    QHash<QRgb, int> counts;
    QRgb most = 0;
    int mostCount = -1;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            // Forced to full alpha, so pixels that differ in alpha alone are counted as one
            // colour.
            const QRgb pixel = picture.pixel(x, y) | 0xff000000u;
            if (isInk(pixel))
                continue;
            const int count = ++counts[pixel];
            // In a tie the colour that reached the count first stays.
            if (count > mostCount) {
                mostCount = count;
                most = pixel;
            }
        }
    }
    return mostCount < 0 ? QColor() : QColor::fromRgb(most);
}

// A font set in points reports a pixel size of -1, hence the conversion. Bold 14 points make 14 ×
// 96 / 72 = 18.67 pixels and count as large, just over the 18.6 limit; the same size in regular
// weight doesn't.
bool isLargeText(const QFont &font)
{
    // 18 points are 24 pixels, 14 points 18.7, at the 96 dots an inch fonts are laid out for.
    const qreal pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
    return pixels >= 24.0 || (font.bold() && pixels >= 18.6);
}

QStringList lowContrastTexts(QWidget *screen, const QImage &picture)
{
    QStringList faults;
    // Brings the screen's coordinates to the picture's pixels: a picture 1800 wide of a screen 900
    // wide gives 2. The qMax guards against dividing by a width of zero.
    const qreal scale = picture.width() / qMax<qreal>(1, screen->width());
    for (const DrawnText &text : drawnTexts(screen)) {
        if (!text.widget->isEnabled() || isInactiveItem(text, screen))
            continue;
        // What is left after the painter's clip and the parents' edges. Less than a pixel of it
        // has no surface worth sampling.
        const QRectF shown = text.rect.intersected(text.visible).intersected(shownRect(text.widget, screen));
        if (shown.width() < 1 || shown.height() < 1)
            continue;
        // A QRect made from two points includes the second, hence the - 1. At scale 2, 10.2 to
        // 30.3 becomes pixels 20 to 60.
        const QRect area(QPoint(qFloor(shown.left() * scale), qFloor(shown.top() * scale)),
                         QPoint(qCeil(shown.right() * scale) - 1, qCeil(shown.bottom() * scale) - 1));
        const QColor surface = surfaceColor(picture, area, text.color);
        if (!surface.isValid())
            continue;
        // The scheme's own selected text on its own selection colour is the desktop's choice.
        const QPalette &palette = text.widget->palette();
        if (text.color == palette.color(QPalette::Active, QPalette::HighlightedText)
            && surface == palette.color(QPalette::Active, QPalette::Highlight))
            continue;
        // Large text gets by with 3.0. The 0.005 matches the two decimals in the message: 2.996
        // would print as 3.00 and passes, while 2.994 is a fault.
        const qreal needed = isLargeText(text.font) ? 3.0 : Colors::kTextContrast;
        const qreal ratio = Colors::contrastRatio(text.color, surface);
        if (ratio + 0.005 < needed)
            faults.append(QStringLiteral("%1 %2: %3 on %4, %5:1 (needs %6:1)")
                              .arg(describe(text.widget), quoted(text.text), text.color.name(QColor::HexArgb),
                                   surface.name(), QString::number(ratio, 'f', 2), QString::number(needed, 'f', 1)));
    }
    return faults;
}

// Works in two passes. The first judges the painted runs by where they landed; the second asks
// widgets of known kinds whether their text fits and whether a shortened one still tells its whole
// text.
QStringList cutTexts(QWidget *screen)
{
    QStringList faults;
    QList<QWidget *> widgets = screen->findChildren<QWidget *>();
    // findChildren() leaves out the widget it is called on, and the screen may itself be a label,
    // a menu or a view.
    widgets.prepend(screen);
    const std::vector<DrawnText> texts = drawnTexts(screen);
    // The pointers lead into `texts`, which stays unchanged for the rest of the function.
    const auto drawnBy = [&texts](const QWidget *widget) {
        std::vector<const DrawnText *> own;
        for (const DrawnText &text : texts) {
            if (text.widget == widget)
                own.push_back(&text);
        }
        return own;
    };

    // Every painted run of text lies inside what its painter may draw on; a field has its own rule.
    for (const DrawnText &text : texts) {
        if (qobject_cast<QLineEdit *>(text.widget))
            continue;
        const QRectF own = QRectF(text.widget->rect().translated(text.widget->mapTo(screen, QPoint(0, 0))));
        const QRectF shown = text.visible.intersected(shownRect(text.widget, screen));
        // A run wholly out of sight, such as a row scrolled away, isn't a cut one.
        if (!shown.intersects(text.rect))
            continue;
        // A pixel comes off either side, and cutAcross allows half a pixel more, so a run may pass
        // an edge by 1.5 pixels before it counts as cut.
        const QRectF glyphs = text.rect.adjusted(1, 0, -1, 0);
        const qreal middle = text.rect.center().y();
        // Only the width counts against a cut: a line's box reaches above and below its glyphs.
        const auto cutAcross = [&glyphs](const QRectF &bounds) {
            return glyphs.left() < bounds.left() - 0.5 || glyphs.right() > bounds.right() + 0.5;
        };
        // Up and down, the middle of the line decides. A line from 0 to 16 has its middle at 8:
        // bounds that end at 10 leave it uncut, bounds that end at 7 don't.
        const auto cutAlong = [middle](const QRectF &bounds) {
            return middle < bounds.top() || middle > bounds.bottom();
        };
        // First the bounds of its own widget and clip, which scrolling a surrounding view can't
        // widen.
        const QRectF drawable = text.visible.intersected(own);
        bool cut = cutAcross(drawable) || cutAlong(drawable);
        if (!cut && (cutAcross(shown) || cutAlong(shown))) {
            // Inside its own widget, but not all of that is in sight: fine where a scroll view
            // around it scrolls that way to show the rest.
            const QAbstractScrollArea *area = enclosingScrollArea(text.widget);
            // A direction counts as scrollable if its bar isn't switched off and has some way to
            // go.
            const bool scrollsAcross = area && area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff
                && area->horizontalScrollBar()->maximum() > 0;
            const bool scrollsAlong = area && area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff
                && area->verticalScrollBar()->maximum() > 0;
            cut = (cutAcross(shown) && !scrollsAcross) || (cutAlong(shown) && !scrollsAlong);
        }
        // A view's header scrolls across with the view's cells: a section past its right edge is
        // brought into sight the same way, whether or not the scroll bar has caught up yet.
        if (cut) {
            const auto *header = qobject_cast<const QHeaderView *>(text.widget->parentWidget());
            if (header && header->viewport() == text.widget && header->orientation() == Qt::Horizontal) {
                const auto *view = qobject_cast<const QAbstractItemView *>(header->parentWidget());
                const bool scrollsAcross = view && view->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff
                    && header->length() > header->viewport()->width();
                // Forgives a cut at the right edge alone. A section cut on the left, or one whose
                // line is cut in height, stays a fault.
                if (scrollsAcross && !cutAlong(drawable) && glyphs.left() >= drawable.left() - 0.5)
                    cut = false;
            }
        }
        // A view paints its cells on its view port, which scrolls as a whole.
        if (cut) {
            if (const auto *area = qobject_cast<const QAbstractScrollArea *>(text.widget->parentWidget());
                area && area->viewport() == text.widget) {
                const bool scrollsAcross = area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff
                    && area->horizontalScrollBar()->maximum() > 0;
                // Replaces the earlier verdict for runs painted straight on a view port. Height no
                // longer counts, so a row half scrolled out at the bottom passes; a cut in width
                // stands unless the view scrolls across.
                cut = cutAcross(drawable.intersected(shown)) && !scrollsAcross;
            }
        }
        if (cut)
            faults.append(QStringLiteral("%1 %2 is cut at the edge").arg(describe(text.widget), quoted(text.text)));
    }

    for (QWidget *widget : std::as_const(widgets)) {
        if (!isVisibleUnder(widget, screen))
            continue;
        // The first cast that succeeds decides which rule a widget gets, so a derived type has to
        // stand before its base in this chain.
        if (auto *label = qobject_cast<ElidedLabel *>(widget)) {
            if (label->isElided() && !namesWholeText(label, label->text()))
                faults.append(QStringLiteral("%1 %2 is shortened without its whole text as tooltip and name")
                                  .arg(describe(label), quoted(label->displayedText())));
        } else if (auto *link = qobject_cast<ElidedLinkButton *>(widget)) {
            if (link->isElided() && !namesWholeText(link, link->text()))
                faults.append(QStringLiteral("%1 %2 is shortened without its whole text as tooltip and name")
                                  .arg(describe(link), quoted(link->displayedText())));
        } else if (auto *label = qobject_cast<QLabel *>(widget)) {
            const QString text = plainText(label);
            if (text.trimmed().isEmpty())
                continue;
            // The label's margin isn't part of contentsRect(), so it is taken off separately.
            const QRect room =
                label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
            const QFontMetrics metrics(label->font());
            // Measured at the label's width, at least 1, with a height limit of 1 << 20 that no
            // real text reaches, so the result is the full height the lines want.
            if (label->wordWrap()) {
                // A wrapped text needs no more lines than its label has room for: a line that
                // doesn't fit would be drawn cut, or not at all, with no sign of it.
                const QRect needed = metrics.boundingRect(QRect(0, 0, std::max(1, room.width()), 1 << 20),
                                                          int(label->alignment()) | Qt::TextWordWrap, text);
                if (needed.height() > room.height() + 1)
                    faults.append(QStringLiteral("%1 %2 needs %3 pixels of height for its lines, has %4")
                                      .arg(describe(label), quoted(text))
                                      .arg(needed.height())
                                      .arg(room.height()));
                continue;
            }
            // Without wrapping, a line has to fit by itself. With a room of 100 pixels, 101 passes
            // as rounding and 102 is a fault.
            for (const QString &line : text.split(QLatin1Char('\n'))) {
                if (metrics.horizontalAdvance(line) > room.width() + 1)
                    faults.append(QStringLiteral("%1 %2 is wider than its label").arg(describe(label), quoted(line)));
            }
        } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            if (button->text().trimmed().isEmpty())
                continue;
            // A push or tool button's title keeps the style's margin inside its frame.
            const auto *tool = qobject_cast<QToolButton *>(button);
            if (tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
                continue;
            // A flat button draws no frame for its title to reach.
            const auto *push = qobject_cast<QPushButton *>(button);
            // Check boxes, radio buttons and flat push buttons get no size rule here; their
            // painted text has been through the first pass.
            if ((push && !push->isFlat()) || tool) {
                const std::vector<const DrawnText *> own = drawnBy(button);
                if (own.empty())
                    continue;
                // The drawn text has to differ from the title as well: a title that ends in "…"
                // itself and is drawn in full isn't shortened.
                const bool shortened = std::any_of(own.begin(), own.end(), [button](const DrawnText *text) {
                    return text->text != button->text() && text->text.endsWith(kEllipsis);
                });
                if (shortened) {
                    if (!namesWholeText(button, button->text()))
                        faults.append(QStringLiteral("%1 %2 is shortened without its whole text as tooltip and name")
                                          .arg(describe(button), quoted(button->text())));
                } else {
                    // The title and its icon keep clear of the frame on either side by the
                    // style's margin, and by a third of a line at a larger font.
                    QStyleOption option;
                    option.initFrom(button);
                    const QStyle *style = button->style();
                    const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, button);
                    const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, &option, button);
                    const QFontMetrics metrics(button->font());
                    // The width of title and icon together, with 4 pixels for the gap between
                    // them.
                    int contents = metrics.horizontalAdvance(button->text());
                    if (!button->icon().isNull())
                        contents += button->iconSize().width() + 4;
                    const int clearance = std::max(margin / 2 + frame, qRound(metrics.height() / 3.0));
                    // A pixel either way is the style's rounding, not a title at its frame.
                    const QSize needed(contents + 2 * clearance - 2, metrics.height() + 2 * frame);
                    if (needed.width() > button->width() || needed.height() > button->height())
                        faults.append(QStringLiteral("%1 %2 needs %3×%4 for its title and frame, has %5×%6")
                                          .arg(describe(button), quoted(button->text()))
                                          .arg(needed.width())
                                          .arg(needed.height())
                                          .arg(button->width())
                                          .arg(button->height()));
                }
            }
        } else if (auto *field = qobject_cast<QLineEdit *>(widget)) {
            // A field being edited may rightly be scrolled to its cursor, and a password field
            // doesn't show its text.
            if (field->text().isEmpty() || field->hasFocus() || field->echoMode() != QLineEdit::Normal)
                continue;
            const std::vector<const DrawnText *> own = drawnBy(field);
            if (own.empty())
                continue;
            // The first run drawn is the field's text (or its part before a selection).
            const QStyleOptionFrame option = [field] {
                // Filled in by hand because QLineEdit's initStyleOption() is protected. It has to
                // describe the frame as the field does, or the style would return another text
                // area.
                QStyleOptionFrame frame;
                frame.initFrom(field);
                frame.rect = field->contentsRect();
                frame.lineWidth =
                    field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, field) : 0;
                frame.midLineWidth = 0;
                frame.state |= QStyle::State_Sunken;
                return frame;
            }();
            // The style answers in the field's coordinates, while the recorded runs are in the
            // screen's.
            const QRect textArea = field->style()
                                       ->subElementRect(QStyle::SE_LineEditContents, &option, field)
                                       .translated(field->mapTo(screen, QPoint(0, 0)));
            const qreal left = own.front()->rect.left();
            // Text that begins left of its area has been scrolled along. Right-aligned and centred
            // fields are left out, as their text doesn't begin at the left edge anyway.
            if (!(field->alignment() & (Qt::AlignRight | Qt::AlignHCenter)) && left < textArea.left() - 1)
                faults.append(QStringLiteral("%1 %2 isn't being edited but doesn't show its start")
                                  .arg(describe(field), quoted(field->text())));
            // A field without a frame reads as a heading: cut, it must say so.
            const bool fits = field->fontMetrics().horizontalAdvance(field->displayText()) <= textArea.width() - 4;
            // Text of several scripts is drawn in several runs, the "…" in whichever ends the line.
            const bool marked =
                std::any_of(own.begin(), own.end(), [](const DrawnText *run) { return run->text.contains(kEllipsis); });
            // A field with a frame may be cut without a word. One without needs both the "…" in a
            // drawn run and its whole text in tooltip and accessible name.
            if (!field->hasFrame() && !fits && (!marked || !namesWholeText(field, field->text())))
                faults.append(QStringLiteral("%1 %2 is cut without \u2026 and its whole text as tooltip and name")
                                  .arg(describe(field), quoted(field->text())));
        } else if (auto *box = qobject_cast<QComboBox *>(widget)) {
            // An editable box shows its value in a line edit of its own, which this loop meets as
            // a QLineEdit.
            if (box->isEditable() || box->currentText().isEmpty())
                continue;
            QStyleOptionComboBox option;
            option.initFrom(box);
            option.editable = false;
            option.currentText = box->currentText();
            // The part of the box the style leaves for the value, beside the arrow. A text of 80
            // with an icon of 16 needs 80 + 16 + 4 = 100, so this has to be at least 102 wide.
            const QRect field =
                box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
            int needed = box->fontMetrics().horizontalAdvance(box->currentText());
            if (!box->itemIcon(box->currentIndex()).isNull())
                needed += box->iconSize().width() + 4;
            // The style leaves a pixel either side of the value.
            if (needed > field.width() - 2)
                faults.append(
                    QStringLiteral("%1 %2 doesn't fit its pop-up").arg(describe(box), quoted(box->currentText())));
        } else if (auto *view = qobject_cast<QAbstractItemView *>(widget)) {
            // Cells aren't widgets, so a run is traced to its cell by the index under its middle,
            // in the view port's coordinates. A run over no cell is passed by.
            for (const DrawnText *text : drawnBy(view->viewport())) {
                const QModelIndex index =
                    view->indexAt(text->rect.center().toPoint() - view->viewport()->mapTo(screen, QPoint(0, 0)));
                if (!index.isValid())
                    continue;
                const QString whole = index.data(Qt::DisplayRole).toString();
                // Only a drawn "…" that the cell's value doesn't end in shows that it was
                // shortened. Where the value has one of its own, the two can't be told apart and
                // the cell is passed by.
                if (whole.isEmpty() || text->text == whole || !text->text.endsWith(kEllipsis)
                    || whole.endsWith(kEllipsis))
                    continue;
                const QString tip = plainTip(index.data(Qt::ToolTipRole).toString());
                const QString name = index.data(Qt::AccessibleTextRole).toString();
                // The tooltip must hold the whole value. An empty accessible text is fine, since
                // Qt's item views then give the display text as the cell's name; one that is set
                // must contain the value.
                if (!tip.contains(whole) || !(name.isEmpty() || name.contains(whole)))
                    faults.append(QStringLiteral("%1 cell %2 is shortened to %3 without its whole text as tooltip")
                                      .arg(describe(view), quoted(whole), quoted(text->text)));
            }
        }
    }
    // A text drawn in several runs can bring up the same message more than once. Two widgets with
    // the same description and text are merged as well, so the count is of distinct messages.
    faults.removeDuplicates();
    return faults;
}

} // namespace ripwell::gallery
