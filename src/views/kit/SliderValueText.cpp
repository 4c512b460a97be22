/*
 * Hands assistive tools the text of a function in place of a slider's bare number. The function is
 * kept in a child object of the slider, and that child is also the mark by which the factory
 * recognises the sliders it serves. Reading the value or description finds the child, calls its
 * function with the current position and returns the result, so no text is stored. The child must
 * exist before the interface is asked for, or Qt's own one is made.
 */
#include "views/kit/SliderValueText.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QSlider>

namespace ripwell {

namespace {

// The function a slider's value text comes from, kept as a child of the slider.
class ValueTextSource : public QObject {
public:
    ValueTextSource(std::function<QString(int)> text, QObject *parent) : QObject(parent), text(std::move(text)) { }
    std::function<QString(int)> text;
};

const ValueTextSource *sourceOf(const QObject *object)
{
    if (!object)
        return nullptr;
    // Not a Q_OBJECT: found by its own type, not through the meta-object system.
    for (const QObject *child : object->children()) {
        // The first match wins, so a slider should hold one source at a time;
        // setAccessibleValueText deletes the old one before adding another.
        if (auto *source = dynamic_cast<const ValueTextSource *>(child))
            return source;
    }
    return nullptr;
}

class SliderWithValueText : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit SliderWithValueText(QSlider *slider) : QAccessibleWidget(slider, QAccessible::Slider) { }

    QSlider *slider() const { return static_cast<QSlider *>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return accessibleValueText(slider());
        if (t == QAccessible::Description && slider()->accessibleDescription().isEmpty())
            return accessibleValueText(slider());
        return QAccessibleWidget::text(t);
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // Value reading and setting reach the class only through this cast; the base class knows
        // nothing of the value interface.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // QAccessibleValueInterface
    QVariant currentValue() const override { return slider()->value(); }
    void setCurrentValue(const QVariant &value) override { slider()->setValue(value.toInt()); }
    QVariant maximumValue() const override { return slider()->maximum(); }
    QVariant minimumValue() const override { return slider()->minimum(); }
    QVariant minimumStepSize() const override { return slider()->singleStep(); }
};

QAccessibleInterface *sliderFactory(const QString &, QObject *object)
{
    auto *slider = qobject_cast<QSlider *>(object);
    if (slider && sourceOf(slider))
        return new SliderWithValueText(slider);
    // Null passes the object on, so sliders without a source keep Qt's standard interface.
    return nullptr;
}

} // namespace

void setAccessibleValueText(QSlider *slider, std::function<QString(int)> text)
{
    static const bool installed = [] {
        QAccessible::installFactory(sliderFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // Without this, a second call would have no effect, as sourceOf would go on finding the older
    // child. Deleting null on the first call does nothing.
    delete const_cast<ValueTextSource *>(sourceOf(slider));
    new ValueTextSource(std::move(text), slider);
    // An interface Qt made for the slider before (setting its name makes one) is dropped, so the
    // next one asked for is ours.
    QAccessibleInterface *existing = QAccessible::queryAccessibleInterface(slider);
    if (existing && !dynamic_cast<SliderWithValueText *>(existing))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}

QString accessibleValueText(const QSlider *slider)
{
    const ValueTextSource *source = sourceOf(slider);
    // An empty std::function throws when called, so it is tested as well as the source.
    return source && source->text ? source->text(slider->value()) : QString();
}

} // namespace ripwell
