#include "views/kit/look/Icons.h"

#include "views/kit/look/Colors.h"

#include <QGuiApplication>
#include <QHash>
#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QPixmapCache>
#include <QStandardPaths>

#include <array>

// The bundled drawings live in a resource of this static library; the linker keeps them only
// when something refers to their initialiser.
static void initSymbolResources()
{
    Q_INIT_RESOURCE(symbols);
}

namespace ripwell {

namespace {

// Every symbol also has a drawing of its own in the program's resources, used when the desktop's
// icon theme (or the Adwaita fallback) is missing or lacks the name, so no control goes blank.
struct SymbolEntry {
    const char *symbol;
    // Always the program's drawing, because no common theme has a fitting icon.
    bool bundled;
    std::array<const char *, 3> themeNames;
};

// Freedesktop names, most fitting first; the "-symbolic" variants are monochrome like the
// symbols the layouts were drawn with.
const SymbolEntry kSymbols[] = {
    {"arrow.down.circle.fill", false, {"folder-download-symbolic", "document-save-symbolic", "go-down-symbolic"}},
    {"backward.fill", false, {"media-skip-backward-symbolic", "media-skip-backward"}},
    {"bell.slash", false, {"notifications-disabled-symbolic", "preferences-system-notifications-symbolic"}},
    {"checkmark.circle.fill", false, {"emblem-ok-symbolic", "object-select-symbolic", "emblem-default-symbolic"}},
    {"chevron.left", false, {"go-previous-symbolic", "go-previous"}},
    {"eject", false, {"media-eject-symbolic", "media-eject"}},
    {"ellipsis", false, {"view-more-horizontal-symbolic", "view-more-symbolic"}},
    {"exclamationmark.octagon.fill", false, {"dialog-error-symbolic", "dialog-error"}},
    {"exclamationmark.triangle", false, {"dialog-warning-symbolic", "dialog-warning"}},
    {"exclamationmark.triangle.fill", false, {"dialog-warning-symbolic", "dialog-warning"}},
    {"externaldrive.badge.plus", false, {"drive-harddisk-symbolic", "drive-harddisk"}},
    {"externaldrive.badge.xmark",
     false,
     {"drive-harddisk-symbolic", "drive-removable-media-symbolic", "drive-harddisk"}},
    {"folder", false, {"folder-symbolic", "folder"}},
    {"folder.badge.plus", false, {"folder-new-symbolic", "folder-new"}},
    {"forward.fill", false, {"media-skip-forward-symbolic", "media-skip-forward"}},
    {"heart", true, {}},
    {"heart.fill", true, {}},
    {"info.circle", false, {"dialog-information-symbolic", "help-about-symbolic", "dialog-information"}},
    {"magnifyingglass", false, {"edit-find-symbolic", "system-search-symbolic", "edit-find"}},
    {"music.note", false, {"audio-x-generic-symbolic", "emblem-music-symbolic", "audio-x-generic"}},
    {"music.note.house",
     false,
     {"multimedia-player-symbolic", "applications-multimedia-symbolic", "multimedia-player"}},
    {"music.note.list", false, {"folder-music-symbolic", "view-list-bullet-symbolic", "folder-music"}},
    {"opticaldisc", false, {"media-optical-cd-audio-symbolic", "media-optical-symbolic", "media-optical"}},
    {"opticaldisc.fill", false, {"media-optical-cd-audio-symbolic", "media-optical-symbolic", "media-optical"}},
    {"pause.fill", false, {"media-playback-pause-symbolic", "media-playback-pause"}},
    {"photo", false, {"image-x-generic-symbolic", "image-x-generic"}},
    {"play.fill", false, {"media-playback-start-symbolic", "media-playback-start"}},
    {"questionmark.circle", false, {"dialog-question-symbolic", "help-browser-symbolic", "dialog-question"}},
    {"repeat", false, {"media-playlist-repeat-symbolic", "media-playlist-repeat"}},
    {"repeat.1", false, {"media-playlist-repeat-song-symbolic", "media-playlist-repeat-song"}},
    {"shuffle", false, {"media-playlist-shuffle-symbolic", "media-playlist-shuffle"}},
    {"slider.horizontal.3", true, {}},
    {"speaker.slash.fill", false, {"audio-volume-muted-symbolic", "audio-volume-muted"}},
    {"speaker.wave.1.fill", false, {"audio-volume-low-symbolic", "audio-volume-low"}},
    {"speaker.wave.2.fill", false, {"audio-volume-medium-symbolic", "audio-volume-medium"}},
    {"speaker.wave.3.fill", false, {"audio-volume-high-symbolic", "audio-volume-high"}},
    // The themes' stop symbol is a bare square, which in a dimmed colour reads as a missing picture.
    {"stop.circle.fill", true, {}},
    {"tag", true, {}},
    {"text.magnifyingglass", false, {"system-search-symbolic", "edit-find-symbolic", "system-search"}},
    {"wifi.exclamationmark",
     false,
     {"network-wireless-offline-symbolic", "network-offline-symbolic", "network-offline"}},
    {"xmark", false, {"window-close-symbolic", "window-close"}},
    {"xmark.octagon.fill", false, {"process-stop-symbolic", "dialog-error-symbolic", "process-stop"}},
};

const SymbolEntry *findEntry(const QString &symbol)
{
    for (const SymbolEntry &entry : kSymbols) {
        if (symbol == QLatin1String(entry.symbol))
            return &entry;
    }
    return nullptr;
}

QHash<QString, QIcon> &iconCache()
{
    static QHash<QString, QIcon> cache;
    return cache;
}

// The theme's or bundled drawings themselves, for pixmaps in a colour of the caller's.
QHash<QString, QIcon> &sourceCache()
{
    static QHash<QString, QIcon> cache;
    return cache;
}

void ensureThemes()
{
    static const bool done = [] {
        initSymbolResources();
        // Emptied when the application object goes, so no icon engine outlives the toolkit.
        qAddPostRoutine([] {
            iconCache().clear();
            sourceCache().clear();
        });
        // Desktop sessions look for themes in the XDG data folders; without a desktop (offscreen)
        // nobody told the toolkit where they are.
        QStringList paths = QIcon::themeSearchPaths();
        for (const QString &folder : QStandardPaths::locateAll(
                 QStandardPaths::GenericDataLocation, QStringLiteral("icons"), QStandardPaths::LocateDirectory)) {
            if (!paths.contains(folder))
                paths << folder;
        }
        QIcon::setThemeSearchPaths(paths);
        // Desktops whose theme lacks an icon (or sessions without a desktop) still find it in
        // Adwaita when that theme is installed.
        if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
            QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
        if (QIcon::themeName().isEmpty())
            QIcon::setThemeName(QStringLiteral("Adwaita"));
        return true;
    }();
    Q_UNUSED(done);
}

QIcon bundledIcon(const QString &symbol)
{
    const QString path = QStringLiteral(":/symbols/%1.svg").arg(symbol);
    if (!QFile::exists(path))
        return {};
    return QIcon(path);
}

QIcon sourceIcon(const SymbolEntry &entry)
{
    const QString symbol = QLatin1String(entry.symbol);
    if (entry.bundled)
        return bundledIcon(symbol);
    for (const char *name : entry.themeNames) {
        if (!name)
            break;
        const QString themeName = QLatin1String(name);
        if (QIcon::hasThemeIcon(themeName))
            return QIcon::fromTheme(themeName);
    }
    return bundledIcon(symbol);
}

QColor colorFor(QIcon::Mode mode)
{
    const QPalette palette = QGuiApplication::palette();
    switch (mode) {
    case QIcon::Disabled:
        return palette.color(QPalette::Disabled, QPalette::WindowText);
    case QIcon::Selected:
        return palette.color(QPalette::Active, QPalette::HighlightedText);
    case QIcon::Normal:
    case QIcon::Active:
        break;
    }
    return Colors::primary(palette);
}

// Draws the theme's (or bundled) drawing recoloured for the mode, at the moment it is drawn,
// so a palette change reaches every icon without rebuilding it.
class SymbolIconEngine final : public QIconEngine {
public:
    explicit SymbolIconEngine(QIcon source) : m_source(std::move(source)) { }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        Q_UNUSED(state);
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, tintedPixmap(m_source, rect.size(), colorFor(mode), ratio));
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        Q_UNUSED(state);
        return tintedPixmap(m_source, size, colorFor(mode), 1.0);
    }

    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        const QSize actual = m_source.actualSize(size, mode, state);
        return actual.isValid() ? actual : size;
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return m_source.availableSizes(mode, state);
    }

    QString key() const override { return QStringLiteral("RipwellSymbol"); }
    QIconEngine *clone() const override { return new SymbolIconEngine(m_source); }
    bool isNull() override { return m_source.isNull(); }

private:
    QIcon m_source;
};

} // namespace

namespace Icons {

QIcon get(const QString &symbol)
{
    ensureThemes();
    QHash<QString, QIcon> *cache = &iconCache();
    const auto found = cache->constFind(symbol);
    if (found != cache->constEnd())
        return *found;

    QIcon icon;
    if (const SymbolEntry *entry = findEntry(symbol)) {
        QIcon source = sourceIcon(*entry);
        if (!source.isNull())
            icon = QIcon(new SymbolIconEngine(std::move(source)));
    }
    cache->insert(symbol, icon);
    return icon;
}

QStringList symbols()
{
    QStringList names;
    for (const SymbolEntry &entry : kSymbols)
        names << QLatin1String(entry.symbol);
    return names;
}

QPixmap pixmap(const QString &symbol, const QSize &size, const QColor &color, qreal devicePixelRatio)
{
    ensureThemes();
    // Tinted from the drawing itself: the palette-following icon is already drawn in the
    // translucent primary colour, which would fade every colour asked for here.
    QHash<QString, QIcon> &sources = sourceCache();
    auto found = sources.constFind(symbol);
    if (found == sources.constEnd()) {
        const SymbolEntry *entry = findEntry(symbol);
        found = sources.insert(symbol, entry ? sourceIcon(*entry) : QIcon());
    }
    if (found->isNull())
        return {};
    return tintedPixmap(*found, size, color, devicePixelRatio);
}

} // namespace Icons

QPixmap tintedPixmap(const QIcon &icon, const QSize &size, const QColor &color, qreal devicePixelRatio)
{
    if (icon.isNull() || size.isEmpty())
        return {};
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const QString key = QStringLiteral("ripwell-tint:%1:%2x%3@%4:%5")
                            .arg(icon.cacheKey())
                            .arg(size.width())
                            .arg(size.height())
                            .arg(ratio)
                            .arg(color.rgba(), 8, 16);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;

    const QSize pixels = (QSizeF(size) * ratio).toSize();
    QPixmap result(pixels);
    result.fill(Qt::transparent);
    {
        QPainter painter(&result);
        // A theme icon that has no drawing of exactly this size comes out smaller; centre it.
        const QPixmap source = icon.pixmap(pixels, 1.0);
        const QSize drawn = source.size().scaled(pixels, Qt::KeepAspectRatio);
        const QRect target(QPoint((pixels.width() - drawn.width()) / 2, (pixels.height() - drawn.height()) / 2), drawn);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(target, source);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(result.rect(), color);
    }
    result.setDevicePixelRatio(ratio);
    QPixmapCache::insert(key, result);
    return result;
}

} // namespace ripwell
