/*
 * Draws a wheel of twelve spokes and turns it with a QObject timer. Showing the widget starts the
 * timer, each tick moves the darkest spoke on by one and asks for a repaint, and hiding the widget
 * stops the timer. The panel sets such a wheel above a line of text, with equal stretches keeping
 * both in the middle.
 */
#include "views/kit/look/BusyIndicator.h"

#include "views/kit/text/PlainWidgets.h"
#include "views/kit/look/Animations.h"
#include "views/kit/look/Colors.h"

#include <QLabel>
#include <QPainter>
#include <QTimerEvent>
#include <QVBoxLayout>

namespace ripwell {

namespace {

constexpr int kSpokes = 12;
// Twelve steps of 80 ms make a full turn in 960 ms.
constexpr int kStepMilliseconds = 80;

} // namespace

BusyIndicator::BusyIndicator(Size size, QWidget *parent) : QWidget(parent), m_size(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(tr("In progress"));
}

QSize BusyIndicator::sizeHint() const
{
    const int side = m_size == Size::Small ? 16 : 28;
    return QSize(side, side);
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    const QColor base = Colors::primary(palette());
    QPen pen(base, qMax(1.5, side / 10.0), Qt::SolidLine, Qt::RoundCap);
    for (int i = 0; i < kSpokes; ++i) {
        // The spoke at the current step is darkest; those behind it fade.
        const int age = (m_step - i + kSpokes) % kSpokes;
        QColor color = base;
        // The alpha falls evenly from the base's own at age 0 to a quarter of it at age 11. At
        // step 3, spoke 3 has age 0, spoke 2 age 1 and spoke 4 age 11.
        color.setAlphaF(base.alphaF() * (1.0 - 0.75 * age / qreal(kSpokes - 1)));
        pen.setColor(color);
        painter.setPen(pen);
        painter.save();
        painter.rotate(360.0 * i / kSpokes);
        // Negative y is up, so spoke 0 points to twelve o'clock and the rest follow clockwise.
        // With a side of 28 it runs from 7 to 12.6 pixels off the centre.
        painter.drawLine(QPointF(0, -side * 0.25), QPointF(0, -side * 0.45));
        painter.restore();
    }
}

void BusyIndicator::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer)
        return QWidget::timerEvent(event);
    m_step = (m_step + 1) % kSpokes;
    update();
}

void BusyIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A timer id of 0 means none is running; starting a second would lose the first one's id, and
    // hiding could no longer stop it.
    if (!m_timer && Animations::enabled())
        m_timer = startTimer(kStepMilliseconds);
}

void BusyIndicator::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_timer) {
        killTimer(m_timer);
        // Lets the next show start a new timer; m_step stays, so the wheel goes on from where it
        // stood.
        m_timer = 0;
    }
}

BusyPanel::BusyPanel(const QString &text, QWidget *parent) : QWidget(parent)
{
    setAccessibleName(text);
    auto *column = new QVBoxLayout(this);
    column->addStretch(1);
    auto *wheel = new BusyIndicator(BusyIndicator::Size::Regular, this);
    column->addWidget(wheel, 0, Qt::AlignHCenter);
    m_label = new QLabel(text, this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAlignment(Qt::AlignHCenter);
    setTextColor(m_label, Colors::hierarchical(Colors::Level::Secondary));
    column->addWidget(m_label);
    column->addStretch(1);
}

QString BusyPanel::text() const
{
    return m_label->text();
}

} // namespace ripwell
