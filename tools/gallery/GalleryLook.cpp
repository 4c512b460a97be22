#include "GalleryLook.h"

#include "views/kit/Animations.h"
#include "views/kit/ButtonRoomStyle.h"
#include "views/kit/FocusStyle.h"
#include "views/kit/ListItemsAccessible.h"
#include "views/kit/PlainWidgets.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace ripwell::gallery {

namespace {

// A dark colour scheme as desktops ship them: dark window and fields, light text, one highlight
// for every state (as the light palette below has too).
QPalette darkPalette()
{
    QPalette palette;
    const QColor window(0x2a, 0x2e, 0x32), base(0x1b, 0x1e, 0x20), button(0x31, 0x36, 0x3b);
    const QColor text(0xfc, 0xfc, 0xfc), disabled(0x6e, 0x71, 0x75);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, QColor(0x23, 0x26, 0x29));
    palette.setColor(QPalette::Button, button);
    palette.setColor(QPalette::ToolTipBase, button);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText})
        palette.setColor(role, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, QColor(0x8a, 0x8e, 0x91));
    palette.setColor(QPalette::Light, button.lighter(150));
    palette.setColor(QPalette::Midlight, button.lighter(125));
    palette.setColor(QPalette::Mid, button.darker(130));
    palette.setColor(QPalette::Dark, button.darker(160));
    palette.setColor(QPalette::Shadow, Qt::black);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabled);
    palette.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
    palette.setColor(QPalette::HighlightedText, text);
    palette.setColor(QPalette::Link, QColor(0x1d, 0x99, 0xf3));
    return palette;
}

} // namespace

void fixLook(bool dark, qreal fontScale)
{
    QApplication::setStyle(
        new ripwell::FocusStyle(new ripwell::ButtonRoomStyle(QStyleFactory::create(QStringLiteral("Fusion")))));
    ripwell::makeFileDialogListsAccessible();
    ripwell::makePopUpListsAccessible();
    QPalette palette = QApplication::style()->standardPalette();
    palette.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x1c, 0x71, 0xd8));
    QApplication::setPalette(dark ? darkPalette() : palette);
    ripwell::keepPlaceholdersReadable();
    QFont font(QStringLiteral("DejaVu Sans"));
    // 13 pixels is the desktop's usual 10 points; a larger default font (12 points, or a font DPI
    // of 144) is a scale of 1.2 to 1.5.
    font.setPixelSize(qRound(13 * fontScale));
    font.setHintingPreference(QFont::PreferNoHinting);
    QApplication::setFont(font);
    QIcon::setThemeName(QStringLiteral("Adwaita"));
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    ripwell::Animations::setEnabled(false);
}

} // namespace ripwell::gallery
