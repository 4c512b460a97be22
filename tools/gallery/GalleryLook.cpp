#include "GalleryLook.h"

#include "views/kit/look/Animations.h"
#include "views/kit/ProgramHooks.h"

#include "support/SchemeFiles.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include <optional>

namespace ripwell::gallery {

namespace {

// The colours of a dark scheme.
struct DarkColors {
    QColor window, base, alternateBase, button, text, disabled, placeholder;
    QColor light, midlight, mid, dark; // the shades of bevels
    QColor highlight, highlightedText, link;
};

QPalette darkPalette(const DarkColors &c)
{
    QPalette palette;
    palette.setColor(QPalette::Window, c.window);
    palette.setColor(QPalette::Base, c.base);
    palette.setColor(QPalette::AlternateBase, c.alternateBase);
    palette.setColor(QPalette::Button, c.button);
    palette.setColor(QPalette::ToolTipBase, c.button);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText})
        palette.setColor(role, c.text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, c.placeholder);
    palette.setColor(QPalette::Light, c.light);
    palette.setColor(QPalette::Midlight, c.midlight);
    palette.setColor(QPalette::Mid, c.mid);
    palette.setColor(QPalette::Dark, c.dark);
    palette.setColor(QPalette::Shadow, Qt::black);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, c.disabled);
    palette.setColor(QPalette::Highlight, c.highlight);
    palette.setColor(QPalette::HighlightedText, c.highlightedText);
    palette.setColor(QPalette::Link, c.link);
    return palette;
}

// A dark colour scheme as desktops ship them: dark window and fields, light text, one highlight
// for every state (as the light palette below has too).
QPalette darkPalette()
{
    const QColor button(0x31, 0x36, 0x3b), text(0xfc, 0xfc, 0xfc);
    return darkPalette({.window = QColor(0x2a, 0x2e, 0x32),
                        .base = QColor(0x1b, 0x1e, 0x20),
                        .alternateBase = QColor(0x23, 0x26, 0x29),
                        .button = button,
                        .text = text,
                        .disabled = QColor(0x6e, 0x71, 0x75),
                        .placeholder = QColor(0x8a, 0x8e, 0x91),
                        .light = button.lighter(150),
                        .midlight = button.lighter(125),
                        .mid = button.darker(130),
                        .dark = button.darker(160),
                        .highlight = QColor(0x3d, 0xae, 0xe9),
                        .highlightedText = text,
                        .link = QColor(0x1d, 0x99, 0xf3)});
}

} // namespace

QStringList schemeNames()
{
    return {QStringLiteral("light"), QStringLiteral("dark"), QStringLiteral("darker")};
}

bool fixLook(const QString &scheme, qreal fontScale)
{
    // A scheme the theme tool ships is read from its own file: "darker" and any file named.
    std::optional<QPalette> fromFile;
    if (scheme == QLatin1String("darker"))
        fromFile =
            testsupport::paletteFromSchemeFile(testsupport::schemeFilesFolder() + QStringLiteral("/darker.conf"));
    else if (scheme.endsWith(QLatin1String(".conf")))
        fromFile = testsupport::paletteFromSchemeFile(scheme);
    else if (!schemeNames().contains(scheme))
        return false;
    if ((scheme == QLatin1String("darker") || scheme.endsWith(QLatin1String(".conf"))) && !fromFile)
        return false;
    fixLook(scheme != QLatin1String("light"), fontScale);
    // The program's hooks follow the palette change, placeholders among them.
    if (fromFile)
        QApplication::setPalette(*fromFile);
    return true;
}

void fixLook(bool dark, qreal fontScale)
{
    // Placeholders that read follow the palette set below.
    ripwell::installProgramHooks(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette palette = QApplication::style()->standardPalette();
    palette.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x1c, 0x71, 0xd8));
    QApplication::setPalette(dark ? darkPalette() : palette);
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
