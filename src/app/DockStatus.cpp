/*
 * Turns rip progress, playback and rip results into a badge label and an optional view on a tile.
 * A method that alters either one does so first and calls display() afterwards, so the drawing
 * sees both in step. A last percent of -1 means that no progress is showing: the first
 * setProgress() after that creates the view and may start the spin timer, and reset() or finish()
 * goes back to -1. The view exists while there is progress or playback. It is owned here and
 * merely lent to the tile, so it is taken off the tile before it is deleted.
 */
#include "app/DockStatus.h"

#include "app/Preferences.h"
#include "platform/DesktopSettings.h"
#include "platform/SettingsStore.h"

#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace ripwell {

namespace {

constexpr double kTwoPi = 2 * 3.14159265358979323846;

// The tile of a program with no desktop tile put in place: it keeps the badge label and shows nothing.
class HiddenDockTile : public DockTile {
public:
    QSize size() const override { return {}; }
    void setContentView(const DockTileView *) override { }
    QString badgeLabel() const override { return m_badgeLabel; }
    void setBadgeLabel(const QString &label) override { m_badgeLabel = label; }
    void display() override { }

private:
    QString m_badgeLabel;
};

// One instance for the whole program, so that setTile(nullptr) called twice finds the same address
// and returns early.
HiddenDockTile &hiddenTile()
{
    static HiddenDockTile tile;
    return tile;
}

} // namespace

DockTile::~DockTile() = default;

// --- DockStatus ---------------------------------------------------------------------------------

DockStatus::DockStatus(DockTile &tile, Environment environment, QObject *parent)
    : QObject(parent), m_tile(&tile), m_environment(std::move(environment))
{
}

DockStatus::~DockStatus()
{
    if (m_tileView)
        m_tile->setContentView(nullptr);
}

DockStatus &DockStatus::shared()
{
    // Allocated and not deleted, so no destructor runs at exit against a tile that may already be
    // gone.
    static DockStatus *status = new DockStatus(hiddenTile(), desktopEnvironment(SettingsStore::application()));
    return *status;
}

void DockStatus::setTile(DockTile *tile)
{
    DockTile *next = tile ? tile : &hiddenTile();
    if (next == m_tile)
        return;
    // The label is kept in the tile and not here, so it has to be read before m_tile changes.
    const QString label = m_tile->badgeLabel();
    m_tile->setContentView(nullptr);
    m_tile = next;
    m_tile->setContentView(m_tileView.get());
    m_tile->setBadgeLabel(label);
    // Only a tile that shows more than the plain icon needs drawing at once.
    if (m_tileView || !label.isEmpty())
        m_tile->display();
}

DockStatus::Environment DockStatus::desktopEnvironment(const QSettings &defaults)
{
    const QSettings *store = &defaults;
    return Environment{
        // Read when a rip starts, so the settings' switch counts from the next rip on.
        [store] {
            const QVariant value = store->value(Preferences::animateDockIconKey);
            return !value.isValid() || value.toBool();
        },
        [] { return DesktopSettings::shared().reducesAnimations(); },
        [] { return DesktopSettings::shared().powerSaverOn(); },
        [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; },
    };
}

void DockStatus::setProgress(double fraction)
{
    if (!std::isfinite(fraction))
        return;
    // Rounded down, so 0.996 gives 99 and "100%" waits for a fraction of 1. Clamping comes before
    // the conversion to int, which keeps huge values in range.
    const int percent = fraction <= 0 ? 0 : int(std::floor(std::min(fraction, 1.0) * 100));
    if (percent == m_lastPercent)
        return;
    // The old value is -1 just once per rip, and a first fraction of 0 still gets past the check
    // above because 0 differs from -1.
    const int previous = std::exchange(m_lastPercent, percent);
    DockTileView &view = ensureTileView();
    if (previous < 0)
        startSpinning();
    // The bar moves in whole percents, together with the label.
    view.fraction = percent / 100.0;
    m_tile->setBadgeLabel(QString::number(percent) + u'%');
    m_tile->display();
}

void DockStatus::setPlaying(bool playing)
{
    if (playing == m_isPlaying)
        return;
    m_isPlaying = playing;
    if (playing) {
        ensureTileView().showsPlayBadge = true;
    } else if (m_lastPercent < 0) {
        // Without progress the view has nothing left to show; with progress it must stay for the
        // bar, and just the flag is cleared.
        removeTileView();
    } else if (m_tileView) {
        m_tileView->showsPlayBadge = false;
    }
    m_tile->display();
}

void DockStatus::finish(const RipSession::Summary &summary)
{
    finish(summary.wasCancelled, summary.failed);
}

void DockStatus::finish(bool wasCancelled, qint64 failed)
{
    // Comes first, so a cancelled rip is cleared as well and the mark below replaces the
    // percentage.
    reset();
    const bool active = m_environment.applicationIsActive && m_environment.applicationIsActive();
    if (wasCancelled || active)
        return;
    m_tile->setBadgeLabel(failed == 0 ? QStringLiteral("✓") : QStringLiteral("!"));
    m_tile->display();
}

void DockStatus::reset()
{
    // Worked out before the state is cleared. With no progress showing, a leftover label such as
    // "✓" is the one reason to draw again.
    const bool needsDisplay = m_lastPercent < 0 ? !m_tile->badgeLabel().isEmpty() : true;
    m_lastPercent = -1;
    m_spinTimer.reset();
    if (m_isPlaying && m_tileView) {
        m_tileView->fraction.reset();
        m_tileView->angle = 0;
    } else {
        removeTileView();
    }
    m_tile->setBadgeLabel({});
    if (needsDisplay)
        m_tile->display();
}

void DockStatus::spinTick()
{
    if (!m_tileView)
        return;
    // fmod keeps the sign of the angle, so it runs from 0 down towards -2π and is back near 0
    // after 36 steps.
    m_tileView->angle = std::fmod(m_tileView->angle - spinStep, kTwoPi);
    m_tile->display();
}

DockTileView &DockStatus::ensureTileView()
{
    if (!m_tileView) {
        m_tileView = std::make_unique<DockTileView>();
        // A view made for progress during playback takes the flag along, so the play badge appears
        // once reset() removes the bar.
        m_tileView->showsPlayBadge = m_isPlaying;
        m_tile->setContentView(m_tileView.get());
    }
    return *m_tileView;
}

void DockStatus::startSpinning()
{
    // Looked at only when a rip's progress first shows; changes during a rip wait for the next.
    auto says = [](const std::function<bool()> &condition) { return condition && condition(); };
    // A missing condition counts as permission here, whereas a missing one below counts as "no".
    if (m_environment.animateDockIcon && !m_environment.animateDockIcon())
        return;
    if (says(m_environment.reducesAnimations) || says(m_environment.powerSaverOn))
        return;
    m_spinTimer = std::make_unique<QTimer>();
    m_spinTimer->setInterval(spinIntervalMs);
    m_spinTimer->setTimerType(Qt::CoarseTimer);
    connect(m_spinTimer.get(), &QTimer::timeout, this, &DockStatus::spinTick);
    m_spinTimer->start();
}

void DockStatus::removeTileView()
{
    if (!m_tileView)
        return;
    // The tile holds a plain pointer to the view, so it must let go before the view is deleted.
    m_tile->setContentView(nullptr);
    m_tileView.reset();
}

} // namespace ripwell
