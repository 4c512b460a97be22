#pragma once

// Walks what assistive tools see of a window: every object of its accessibility tree, for tests
// that check one focused object at a time and a name on whatever can take the focus.

#include <QAccessible>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace ripwell::testsupport {

// "role 'name'" of an object of the tree, for failure messages.
inline QString describeAccessible(QAccessibleInterface *accessible)
{
    QObject *object = accessible->object();
    return QStringLiteral("%1 '%2' (%3)")
        .arg(int(accessible->role()))
        .arg(accessible->text(QAccessible::Name),
             object ? QString::fromLatin1(object->metaObject()->className()) : QStringLiteral("no object"));
}

// Empty when, under `root`, exactly one object that shows reads as focused and it is named, and
// every object that can take the focus is named; otherwise what is wrong.
inline QString accessibleFocusFault(QWidget *root)
{
    QStringList focused;
    QStringList unnamed;
    const std::function<void(QAccessibleInterface *, int)> walk = [&](QAccessibleInterface *node, int depth) {
        if (!node || depth > 64)
            return;
        const QAccessible::State state = node->state();
        if (!state.invisible) {
            const bool named = !node->text(QAccessible::Name).trimmed().isEmpty();
            if (state.focused)
                focused.append(describeAccessible(node));
            if ((state.focused || state.focusable) && !named)
                unnamed.append(describeAccessible(node));
        }
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i), depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(root), 0);
    if (!unnamed.isEmpty())
        return QStringLiteral("unnamed objects take the focus: ") + unnamed.join(QStringLiteral(", "));
    if (focused.size() != 1)
        return QStringLiteral("%1 objects read as focused: %2")
            .arg(focused.size())
            .arg(focused.join(QStringLiteral(", ")));
    return {};
}

} // namespace ripwell::testsupport
