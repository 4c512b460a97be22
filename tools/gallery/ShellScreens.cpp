// States of the application shell: the main window, the tray menu and the quit questions.

#include "Gallery.h"

#include "playback/PlayerModel.h"
#include "platform/RipwellText.h"
#include "support/FakeAudioBackend.h"
#include "views/desktop/MessageBoxAlerts.h"
#include "views/shell/QuitController.h"
#include "views/shell/TrayMenu.h"

#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>

namespace ripwell::gallery {

namespace {

PlayableItem track(const QString &title, const QString &artist)
{
    PlayableItem item;
    item.url = QUrl::fromLocalFile(QStringLiteral("/music/%1.flac").arg(title));
    item.title = title;
    item.artist = artist;
    item.duration = 200;
    return item;
}

// A menu that owns the player it was built for, and the player's settings.
class TrayPicture : public QMenu {
public:
    TrayPicture()
        : m_settings(m_dir.filePath(QStringLiteral("player.ini")), QSettings::IniFormat),
          m_player(m_settings, std::make_unique<testsupport::FakeAudioBackend>())
    {
        m_player.play({track(QStringLiteral("Harbour Lights"), QStringLiteral("The Quiet Tides")),
                       track(QStringLiteral("Low Water"), QStringLiteral("The Quiet Tides"))},
                      0);
        m_player.setRepeatMode(RepeatMode::all);
        TrayMenu::build(*this, &m_player, {});
    }

private:
    QTemporaryDir m_dir;
    QSettings m_settings;
    PlayerModel m_player;
};

std::unique_ptr<QWidget> quitAlert(QuitQuestion question)
{
    return std::unique_ptr<QWidget>(ApplicationModalAlerts::makeBox(QuitRules::alertText(question).alert()));
}

// The message boxes every other alert of the program comes in: a notice with its one OK, and a
// question with a button for each answer.
std::unique_ptr<QWidget> notice()
{
    return std::unique_ptr<QWidget>(
        MessageBoxAlerts::makeBox(Alert{RipwellText::tr("The Cover Couldn’t Be Downloaded"),
                                        RipwellText::tr("You can choose another, or continue without artwork."),
                                        {okButtonTitle()}}));
}

std::unique_ptr<QWidget> question()
{
    return std::unique_ptr<QWidget>(MessageBoxAlerts::makeBox(QuitRules::alertText(QuitQuestion::rip).alert()));
}

const Registration trayPlaying(QStringLiteral("tray/playing"), [] { return std::make_unique<TrayPicture>(); });
const Registration quitRip(QStringLiteral("alert/quit-rip"), [] { return quitAlert(QuitQuestion::rip); });
const Registration quitMove(QStringLiteral("alert/quit-move"), [] { return quitAlert(QuitQuestion::move); });
const Registration noticeBox(QStringLiteral("alert/notice"), notice);
const Registration questionBox(QStringLiteral("alert/question"), question);

} // namespace

} // namespace ripwell::gallery
