#include "views/library/SettingsView.h"

#include "views/kit/text/PlainWidgets.h"
#include "app/Preferences.h"
#include "platform/NotificationServer.h"
#include "views/kit/look/Colors.h"
#include "views/kit/text/ElidedLabel.h"
#include "views/kit/text/Formatters.h"
#include "views/kit/look/Icons.h"
#include "views/kit/text/Typography.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace ripwell {

namespace {

// One box of the grouped form.
QFrame *group(QWidget *parent, QVBoxLayout *&rows)
{
    auto *frame = new QFrame(parent);
    frame->setFrameShape(QFrame::StyledPanel);
    rows = new QVBoxLayout(frame);
    rows->setContentsMargins(12, 10, 12, 10);
    rows->setSpacing(10);
    return frame;
}

QCheckBox *preferenceSwitch(const QString &title, QWidget *parent)
{
    auto *box = new QCheckBox(title, parent);
    box->setAccessibleName(title);
    return box;
}

} // namespace

SettingsView::SettingsView(Preferences &preferences, Actions actions, NotificationServer *notifications,
                           QWidget *parent)
    : QWidget(parent), m_preferences(preferences), m_actions(std::move(actions)), m_notifications(notifications)
{
    setWindowTitle(tr("Settings"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);

    // The library folder and the way to move it.
    QVBoxLayout *rows = nullptr;
    layout->addWidget(group(this, rows));

    auto *folderRow = new QHBoxLayout;
    folderRow->setSpacing(8);
    auto *folderTitle = plainLabel(tr("Save music to"), this);
    folderRow->addWidget(folderTitle);
    folderRow->addStretch();
    m_folder = new ElidedLabel(this);
    m_folder->setObjectName(QStringLiteral("libraryFolder"));
    // The end of a long path is the part that tells folders apart.
    m_folder->setElideMode(Qt::ElideLeft);
    m_folder->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_folder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_folder->setMinimumWidth(60);
    setTextColor(m_folder, Colors::secondary(palette()));
    folderRow->addWidget(m_folder, 1);
    auto *choose = new QPushButton(tr("Choose…"), this);
    choose->setAccessibleName(tr("Choose…"));
    connect(choose, &QPushButton::clicked, this, [this] { m_preferences.chooseDestination(); });
    folderRow->addWidget(choose);
    rows->addLayout(folderRow);

    auto *moveRow = new QHBoxLayout;
    moveRow->addWidget(plainLabel(tr("Move your music to another folder"), this));
    moveRow->addStretch();
    m_moveLibrary = new QPushButton(tr("Move Library…"), this);
    m_moveLibrary->setAccessibleName(tr("Move Library…"));
    connect(m_moveLibrary, &QPushButton::clicked, this, &SettingsView::moveLibrary);
    moveRow->addWidget(m_moveLibrary);
    rows->addLayout(moveRow);

    // The library's scope.
    layout->addWidget(group(this, rows));
    m_showsOtherMusic = preferenceSwitch(tr("Show other music in this folder"), this);
    rows->addWidget(m_showsOtherMusic);
    auto *explanation = plainLabel(
        tr("The Library normally shows only the albums you ripped with Ripwell, and reads nothing else. Turn "
           "this on to also find every other audio file in the folder, which can take a while on a large or "
           "network folder."),
        this);
    explanation->setWordWrap(true);
    explanation->setFont(Typography::font(Typography::Style::Caption));
    setTextColor(explanation, Colors::secondary(palette()));
    rows->addWidget(explanation);
    // Only the user's own changes rescan; showing the stored value does not. A switch acts on its
    // state, which a click, the Space key and an assistive tool's toggle action all change.
    connect(m_showsOtherMusic, &QCheckBox::toggled, this, [this](bool on) {
        m_preferences.setShowsOtherMusic(on);
        if (m_actions.reloadLibrary)
            m_actions.reloadLibrary();
    });

    // After a rip.
    layout->addWidget(group(this, rows));
    m_notify = preferenceSwitch(tr("Notify me when a rip finishes"), this);
    connect(m_notify, &QCheckBox::toggled, this, [this](bool on) { m_preferences.setNotifyWhenDone(on); });
    rows->addWidget(m_notify);

    m_deniedRow = new QWidget(this);
    m_deniedRow->setObjectName(QStringLiteral("notificationsDenied"));
    auto *deniedLayout = new QHBoxLayout(m_deniedRow);
    deniedLayout->setContentsMargins(0, 0, 0, 0);
    deniedLayout->setSpacing(6);
    auto *bell = new QLabel(m_deniedRow);
    bell->setPixmap(
        Icons::pixmap(QStringLiteral("bell.slash"), QSize(14, 14), Colors::secondary(palette()), devicePixelRatioF()));
    deniedLayout->addWidget(bell, 0, Qt::AlignTop);
    const QString deniedText =
        tr("Notifications are turned off for this app: no notification service is running on this computer.");
    auto *deniedLabel = plainLabel(deniedText, m_deniedRow);
    deniedLabel->setWordWrap(true);
    deniedLabel->setFont(Typography::font(Typography::Style::Caption));
    setTextColor(deniedLabel, Colors::secondary(palette()));
    m_deniedRow->setAccessibleName(deniedText);
    // No button leads on from here: a notification service is a part of the desktop to install or
    // start, which no page of the system settings does.
    deniedLayout->addWidget(deniedLabel, 1);
    m_deniedRow->setVisible(false);
    if (m_notifications)
        connect(m_notifications, &NotificationServer::refusedChanged, this, &SettingsView::setNotificationsDenied);
    rows->addWidget(m_deniedRow);

    m_eject = preferenceSwitch(tr("Eject the disc when a rip finishes"), this);
    connect(m_eject, &QCheckBox::toggled, this, [this](bool on) { m_preferences.setEjectWhenDone(on); });
    rows->addWidget(m_eject);
    m_spin = preferenceSwitch(tr("Spin the tray icon while ripping"), this);
    connect(m_spin, &QCheckBox::toggled, this, [this](bool on) { m_preferences.setAnimateDockIcon(on); });
    rows->addWidget(m_spin);
    layout->addStretch();

    // The controls follow the preferences, also when something else changes them.
    auto showFolder = [this] {
        const QString path = m_preferences.destinationDisplayPath();
        m_folder->setText(path);
        setPlainToolTip(m_folder, path);
        // Read whole with its title, however it is shortened on screen. The description stays the
        // plain path setPlainToolTip gave it: an empty one would read the tooltip's markup instead.
        nameByRowAndValue(m_folder, tr("Save music to"), path);
    };
    auto bindSwitch = [this](QCheckBox *box, bool (Preferences::*read)() const, void (Preferences::*changed)()) {
        {
            const QSignalBlocker blocker(box);
            box->setChecked((m_preferences.*read)());
        }
        connect(&m_preferences, changed, box, [this, box, read] {
            const QSignalBlocker blocker(box);
            box->setChecked((m_preferences.*read)());
        });
    };
    showFolder();
    connect(&m_preferences, &Preferences::destinationChanged, this, showFolder);
    bindSwitch(m_showsOtherMusic, &Preferences::showsOtherMusic, &Preferences::showsOtherMusicChanged);
    bindSwitch(m_notify, &Preferences::notifyWhenDone, &Preferences::notifyWhenDoneChanged);
    bindSwitch(m_eject, &Preferences::ejectWhenDone, &Preferences::ejectWhenDoneChanged);
    bindSwitch(m_spin, &Preferences::animateDockIcon, &Preferences::animateDockIconChanged);
    refreshMoveLibrary();
    fitToContent();
}

void SettingsView::fitToContent()
{
    // The window has its usual size at the usual font. A larger font, or the notifications row,
    // makes it as much larger as its content needs, never cutting a text.
    const int width = std::max(kWidth, minimumSizeHint().width());
    const int needed = hasHeightForWidth() ? heightForWidth(width) : minimumSizeHint().height();
    setFixedSize(width, std::max(kHeight, needed));
}

bool SettingsView::canMoveLibrary() const
{
    return m_actions.moveLibrary && (!m_actions.canMoveLibrary || m_actions.canMoveLibrary());
}

void SettingsView::refreshMoveLibrary()
{
    m_moveLibrary->setEnabled(canMoveLibrary());
}

void SettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Asked each time the window comes up; the row follows the answer, and any later one.
    if (m_notifications) {
        setNotificationsDenied(m_notifications->isRefused());
        m_notifications->checkRefused();
    }
    refreshMoveLibrary();
}

void SettingsView::setNotificationsDenied(bool denied)
{
    m_notificationsDenied = denied;
    m_deniedRow->setVisible(denied);
    fitToContent();
}

void SettingsView::moveLibrary()
{
    if (!canMoveLibrary())
        return;
    // Settings gives way to the main window, where the move's sheet shows. The move begins
    // first: it brings the main window forward, so that closing Settings never closes the
    // application's last window.
    const auto move = m_actions.moveLibrary;
    QPointer<QWidget> settings = window();
    move();
    if (settings)
        settings->close();
}

} // namespace ripwell
