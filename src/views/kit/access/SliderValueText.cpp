#include "views/kit/access/SliderValueText.h"

#include "views/kit/access/ReadOnlyTextInterface.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QSlider>

#include <cmath>

namespace ripwell {

namespace {

// The function a slider's value text comes from, kept as a child of the slider.
class ValueTextSource : public QObject {
public:
    ValueTextSource(std::function<QString(int)> text, double unitsPerShown, ShownNumber direction, QObject *parent)
        : QObject(parent), text(std::move(text)), unitsPerShown(unitsPerShown), direction(direction)
    {
    }
    std::function<QString(int)> text;
    double unitsPerShown;
    ShownNumber direction;
};

const ValueTextSource *sourceOf(const QObject *object)
{
    if (!object)
        return nullptr;
    // Not a Q_OBJECT: found by its own type, not through the meta-object system.
    for (const QObject *child : object->children()) {
        if (auto *source = dynamic_cast<const ValueTextSource *>(child))
            return source;
    }
    return nullptr;
}

// The slider's value as text too: the accessibility bus carries a value only as a number, in the
// slider's own steps, and a screen reader reads the text of what it meets.
class SliderWithValueText : public QAccessibleWidget, public QAccessibleValueInterface, public ReadOnlyTextInterface {
public:
    explicit SliderWithValueText(QSlider *slider) : QAccessibleWidget(slider, QAccessible::Slider) { }

    using ReadOnlyTextInterface::text;

    QSlider *slider() const { return static_cast<QSlider *>(widget()); }
    QString valueText() const { return accessibleValueText(slider()); }
    double unitsPerShown() const
    {
        const ValueTextSource *source = sourceOf(slider());
        return source && source->unitsPerShown > 0 ? source->unitsPerShown : 1.0;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return valueText();
        if (t == QAccessible::Description && slider()->accessibleDescription().isEmpty())
            return valueText();
        return QAccessibleWidget::text(t);
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    bool countsDown() const
    {
        const ValueTextSource *source = sourceOf(slider());
        return source && source->direction == ShownNumber::countsDown;
    }
    // The number a position shows, and the position that shows a number.
    double shown(int position) const
    {
        return (countsDown() ? slider()->maximum() + slider()->minimum() - position : position) / unitsPerShown();
    }
    int position(double shownNumber) const
    {
        const int steps = int(std::lround(shownNumber * unitsPerShown()));
        return countsDown() ? slider()->maximum() + slider()->minimum() - steps : steps;
    }

    // QAccessibleValueInterface, in the unit and the direction the text shows (seconds, per
    // cent, a quality level).
    QVariant currentValue() const override { return shown(slider()->value()); }
    void setCurrentValue(const QVariant &value) override { slider()->setValue(position(value.toDouble())); }
    QVariant maximumValue() const override { return shown(countsDown() ? slider()->minimum() : slider()->maximum()); }
    QVariant minimumValue() const override { return shown(countsDown() ? slider()->maximum() : slider()->minimum()); }
    QVariant minimumStepSize() const override { return slider()->singleStep() / unitsPerShown(); }

protected:
    // Read as text too: the value's text, read-only.
    QString wholeText() const override { return valueText(); }
};

QAccessibleInterface *sliderFactory(const QString &, QObject *object)
{
    auto *slider = qobject_cast<QSlider *>(object);
    if (slider && sourceOf(slider))
        return new SliderWithValueText(slider);
    return nullptr;
}

} // namespace

void setAccessibleValueText(QSlider *slider, std::function<QString(int)> text, double unitsPerShown,
                            ShownNumber direction)
{
    static const bool installed = [] {
        QAccessible::installFactory(sliderFactory);
        return true;
    }();
    Q_UNUSED(installed);
    delete const_cast<ValueTextSource *>(sourceOf(slider));
    new ValueTextSource(std::move(text), unitsPerShown, direction, slider);
    // An interface Qt made for the slider before (setting its name makes one) is dropped, so the
    // next one asked for is ours.
    QAccessibleInterface *existing = QAccessible::queryAccessibleInterface(slider);
    if (existing && !dynamic_cast<SliderWithValueText *>(existing))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}

QString accessibleValueText(const QSlider *slider)
{
    const ValueTextSource *source = sourceOf(slider);
    return source && source->text ? source->text(slider->value()) : QString();
}

} // namespace ripwell
