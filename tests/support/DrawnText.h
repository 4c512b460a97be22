#pragma once

#include <QList>
#include <QMap>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRectF>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QTextItem>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <memory>

namespace ripwell::testsupport {

// What a paint draws as text, without looking at pixels: each run of glyphs the painter hands the
// paint engine, with where it starts and whether it runs from the right. A widget rendered into a
// `TextRecorder` tells where its texts lie and in which order a reader's eye meets their letters.
struct DrawnRun {
    QString text;     // in the order it is stored, not as it shows
    QPointF position; // the start of its baseline
    qreal width = 0;
    bool rightToLeft = false;
    QPainterPath outline; // its glyphs' outlines, where they are drawn
};

// Where an ellipsis ("…") is drawn among the glyphs of one line: its three dots are the only
// marks of the line that sit on its baseline as small squares one beside the other. Returns
// whether it was found, and whether it is the leftmost or the rightmost of the line's marks.
struct EllipsisPlace {
    bool found = false;
    bool leftmost = false;
    bool rightmost = false;
};

inline EllipsisPlace ellipsisPlace(const QList<DrawnRun> &line, qreal em)
{
    QList<QRectF> marks;
    qreal baseline = 0;
    for (const DrawnRun &run : line) {
        baseline = run.position.y();
        for (const QPolygonF &contour : run.outline.toSubpathPolygons())
            marks.append(contour.boundingRect());
    }
    QList<QRectF> dots;
    QList<QRectF> others;
    for (const QRectF &mark : marks) {
        const bool small = mark.width() < em * 0.2 && mark.height() < em * 0.2;
        const bool onBaseline = std::abs(mark.bottom() - baseline) < em * 0.08;
        (small && onBaseline ? dots : others).append(mark);
    }
    // Three dots of one size at even steps; a letter's own mark on the baseline (a hamza) is
    // none of them.
    EllipsisPlace place;
    std::sort(dots.begin(), dots.end(), [](const QRectF &a, const QRectF &b) { return a.left() < b.left(); });
    const auto alike = [&](const QRectF &a, const QRectF &b) {
        return std::abs(a.width() - b.width()) < em * 0.03 && std::abs(a.height() - b.height()) < em * 0.03;
    };
    qsizetype first = -1;
    for (qsizetype i = 0; i + 2 < dots.size(); ++i) {
        const qreal firstGap = dots[i + 1].left() - dots[i].left();
        const qreal secondGap = dots[i + 2].left() - dots[i + 1].left();
        if (firstGap > 0 && firstGap < em * 0.5 && std::abs(firstGap - secondGap) < em * 0.05
            && alike(dots[i], dots[i + 1]) && alike(dots[i + 1], dots[i + 2])) {
            if (first >= 0)
                return place; // two of them: not one ellipsis
            first = i;
        }
    }
    if (first < 0)
        return place;
    for (qsizetype i = 0; i < dots.size(); ++i) {
        if (i < first || i > first + 2)
            others.append(dots[i]);
    }
    dots = dots.mid(first, 3);
    place.found = true;
    place.leftmost = std::all_of(others.begin(), others.end(),
                                 [&](const QRectF &other) { return other.left() >= dots[2].right() - 0.5; });
    place.rightmost = std::all_of(others.begin(), others.end(),
                                  [&](const QRectF &other) { return other.right() <= dots[0].left() + 0.5; });
    return place;
}

class TextRecorder : public QPaintDevice {
public:
    explicit TextRecorder(QSize size) : m_size(size), m_engine(std::make_unique<Engine>(m_runs)) { }
    ~TextRecorder() override = default;

    QPaintEngine *paintEngine() const override { return m_engine.get(); }

    // Paints `widget` here as it paints on screen: in the widget's own direction, which a
    // painter on a device of its own would instead guess from each text it draws.
    void record(QWidget *widget)
    {
        QPainter painter(this);
        painter.setLayoutDirection(widget->layoutDirection());
        widget->render(&painter);
    }

    const QList<DrawnRun> &runs() const { return m_runs; }

    // The runs drawn, one list per line (runs at one baseline), from the top.
    QList<QList<DrawnRun>> lines() const
    {
        QMap<int, QList<DrawnRun>> lines;
        for (const DrawnRun &run : m_runs)
            lines[qRound(run.position.y())].append(run);
        return lines.values();
    }

    // The text of a line, in the order it is stored.
    static QString textOf(const QList<DrawnRun> &line)
    {
        QString text;
        for (const DrawnRun &run : line)
            text += run.text;
        return text;
    }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        case PdmNumColors:
            return 0x7fffffff;
        default:
            return 0;
        }
    }

private:
    class Engine : public QPaintEngine {
    public:
        explicit Engine(QList<DrawnRun> &runs) : QPaintEngine(QPaintEngine::AllFeatures), m_runs(runs) { }
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &) override { }
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override { }
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override { }
        void drawImage(const QRectF &, const QImage &, const QRectF &, Qt::ImageConversionFlags) override { }
        void drawTextItem(const QPointF &p, const QTextItem &item) override
        {
            const QPointF at = painter() ? painter()->combinedTransform().map(p) : p;
            m_runs.append({item.text(), at, item.width(), bool(item.renderFlags() & QTextItem::RightToLeft), {}});
            // The engine's own drawing of a text item fills its glyphs' outlines, which come
            // back here as one path.
            m_outlineOf = &m_runs.last();
            QPaintEngine::drawTextItem(p, item);
            m_outlineOf = nullptr;
        }
        void drawPath(const QPainterPath &path) override
        {
            if (m_outlineOf && painter())
                m_outlineOf->outline.addPath(painter()->combinedTransform().map(path));
        }
        Type type() const override { return QPaintEngine::User; }

    private:
        QList<DrawnRun> &m_runs;
        DrawnRun *m_outlineOf = nullptr;
    };

    QSize m_size;
    QList<DrawnRun> m_runs;
    std::unique_ptr<Engine> m_engine;
};

} // namespace ripwell::testsupport
