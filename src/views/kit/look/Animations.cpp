#include "views/kit/look/Animations.h"

#include <QApplication>

namespace ripwell::Animations {

namespace {
bool g_enabled = true;
} // namespace

bool enabled()
{
    return g_enabled;
}

void setEnabled(bool on)
{
    g_enabled = on;
    // The toolkit's own effects (menus and combo boxes fading or sliding open) follow the switch.
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        for (Qt::UIEffect effect : {Qt::UI_AnimateMenu, Qt::UI_FadeMenu, Qt::UI_AnimateCombo, Qt::UI_AnimateTooltip,
                                    Qt::UI_FadeTooltip, Qt::UI_AnimateToolBox})
            QApplication::setEffectEnabled(effect, on);
    }
}

int duration(int milliseconds)
{
    return g_enabled ? milliseconds : 0;
}

} // namespace ripwell::Animations
