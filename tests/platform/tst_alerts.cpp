/*
 * Checks how the program asks the user something through points that can be replaced: alerts, file
 * dialogs and the disc chooser. One test records an alert, one makes requests with nothing
 * installed and expects the answers of a closed window, and one installs a chooser and takes it
 * away. What is installed is shared state, so a test that changes it has to put it back.
 */
#include "platform/Alerts.h"
#include "platform/DiscSourceChooser.h"
#include "platform/FileDialogs.h"

#include "support/RecordingAlerts.h"

#include <QtTest>

using namespace ripwell;

class TestAlerts : public QObject {
    Q_OBJECT

private slots:
    void presentAlertGoesToTheSharedAlerts()
    {
        testsupport::RecordingAlerts alerts;
        presentAlert(QStringLiteral("The Disc Couldn’t Be Ejected"),
                     QStringLiteral("Eject it from the file manager instead."));
        QCOMPARE(alerts.shown,
                 (QList<Alert>{{QStringLiteral("The Disc Couldn’t Be Ejected"),
                                QStringLiteral("Eject it from the file manager instead."),
                                {QStringLiteral("OK")}}}));
    }

    void withNothingPutInPlaceRequestsAreAnsweredAsClosed()
    {
        // A program without windows (or a test that installs nothing) must not wait on a click.
        int answer = -2;
        // The answer starts at -2 so that the -1 of a closed alert can be told from a callback
        // that never ran.
        Alerts::shared().show({QStringLiteral("Title"), QStringLiteral("Message"), {okButtonTitle()}},
                              [&](int button) { answer = button; });
        QTRY_COMPARE(answer, -1);
        QCOMPARE(FileDialogs::shared().chooseFolder({QStringLiteral("Choose"), {}, {}, true}), std::nullopt);
        QCOMPARE(FileDialogs::shared().chooseImage({QStringLiteral("Choose"), {}, {}}), std::nullopt);
        QCOMPARE(
            chooseDiscSource({QStringLiteral("/"), QStringLiteral("Open"), QStringLiteral("Choose a disc"), {}, {}}),
            std::nullopt);
    }

    void theDiscChooserPutInPlaceAnswersUntilTakenAway()
    {
        const DiscSourceChooser previous = setDiscSourceChooser([](const DiscSourceChoice &choice) {
            return std::optional(choice.startFolder + QStringLiteral("/disc.cue"));
        });
        QCOMPARE(chooseDiscSource({QStringLiteral("/media"), {}, {}, {}, {}}),
                 std::optional(QStringLiteral("/media/disc.cue")));
        // Puts back what the setter returned; the request that was answered above then gives
        // nothing.
        setDiscSourceChooser(previous);
        QCOMPARE(chooseDiscSource({QStringLiteral("/media"), {}, {}, {}, {}}), std::nullopt);
    }
};

QTEST_MAIN(TestAlerts)
#include "tst_alerts.moc"
