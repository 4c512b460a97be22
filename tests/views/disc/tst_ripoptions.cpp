/*
 * Tests the rip options panel at two levels. Table-driven slots call static helpers directly to
 * pin preset names, size estimates, space warnings, quality labels, slider mapping and bitrate
 * lists. The remaining slots build a Fixture, act on real widgets found by accessible or object
 * name, and check both the stored preferences and what the panel then shows. Control runs both
 * ways: a widget action must reach the preferences, and a change to preferences, disc, rip state
 * or free space must come back to the widgets. Free space readings arrive asynchronously, so those
 * tests hold them with semaphores and wait on signal spies.
 */
#include "app/Preferences.h"
#include "app/RipSession.h"
#include "engine/AsyncStream.h"
#include "engine/RipEvent.h"
#include "engine/RipJob.h"
#include "library/FileQueue.h"
#include "support/SmallAlbum.h"
#include "support/DesktopFont.h"
#include "views/disc/EncoderSections.h"
#include "views/disc/RipOptionsView.h"

#include <QAccessible>
#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QScrollArea>
#include <QApplication>
#include <QTest>
#include <QToolButton>

using namespace ripwell;

namespace {

// Every track gets the same length, so expected sizes can be worked out by hand: at 240 seconds
// the disc runs 2400 seconds, which at 320 kbps (40,000 bytes a second) makes 96,000,000 bytes.
// The paths are only labels for the tracks; nothing here creates the files.
AudioDisc tenTrackDisc(double seconds)
{
    AudioDisc disc;
    for (qint64 n = 1; n <= 10; ++n)
        disc.tracks.append(AudioDisc::Track{n, seconds, QUrl::fromLocalFile(QStringLiteral("/cd/%1.aiff").arg(n)), {}});
    return disc;
}

// These are the same numbers tenTrackDisc gives its tracks. Inclusion goes by track number
// starting at 1, not by list index, so the two helpers have to keep the same range.
QSet<qint64> allTen()
{
    QSet<qint64> numbers;
    for (qint64 n = 1; n <= 10; ++n)
        numbers.insert(n);
    return numbers;
}

// Only the mode and bitrate differ from the defaults. That matters for the preset tests, because a
// preset name is found only when every field agrees, and this combination has to match "MP3 320
// kbps" exactly.
EncodingSettings cbr320()
{
    EncodingSettings settings;
    settings.mp3Mode = MP3Mode::cbr;
    settings.mp3Bitrate = 320;
    return settings;
}

// A folder chooser that answers from a list, so no real dialog opens.
class AnsweringDialogs : public FileDialogs {
public:
    // Empty until a test sets it, so a chooser opened unexpectedly returns no folder. Set it
    // before clicking the folder button, since the answer is read at the moment of the call.
    std::optional<QString> folder;
    std::optional<QString> chooseFolder(const FolderRequest &) override { return folder; }
    std::optional<QString> chooseImage(const ImageRequest &) override { return std::nullopt; }
};

// Preferences over a settings file of their own, a rip session, and the panel over both.
struct Fixture {
    // The order of these members is a dependency chain: the settings file lives in the directory,
    // the preferences use the settings, and the view uses both preferences and rip session.
    // Members are destroyed in reverse, so the view goes first and the directory is removed only
    // after the settings object has closed its file.
    QTemporaryDir dir;
    QSettings defaults{dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    Preferences preferences{defaults};
    RipSession rip;
    AnsweringDialogs dialogs;
    RipOptionsView view{preferences, rip};

    Fixture()
    {
        preferences.setFileDialogs(&dialogs);
        // By default no test depends on the free space of the machine it runs on: the reading is
        // unknown, which gives no warning. Tests about free space install their own reader over
        // this one.
        view.setCapacityReader([](const QUrl &) { return std::nullopt; });
    }

    // Searches the whole widget tree and returns the first widget of type T with this accessible
    // name, hidden ones included, or null if there is none. Name and type work together, since one
    // name can belong to different widgets: "Quality" is both the MP3 slider and the section shown
    // for FLAC.
    template <typename T>
    T *child(const QString &accessibleName) const
    {
        for (T *widget : view.findChildren<T *>()) {
            if (widget->accessibleName() == accessibleName)
                return widget;
        }
        return nullptr;
    }
    QComboBox *combo(const QString &name) const { return child<QComboBox>(name); }
    QWidget *section(const QString &title) const
    {
        for (QWidget *widget : view.findChildren<QWidget *>()) {
            // The class check keeps a control with the same accessible name, such as the "Quality"
            // slider, from being taken for the section. inherits() compares the full class name
            // with its namespace, so renaming or moving the class makes every lookup here fail.
            if (widget->accessibleName() == title && widget->inherits("ripwell::OptionsSection"))
                return widget;
        }
        return nullptr;
    }
    // Uses isVisibleTo rather than isVisible, so the answer is about the section's own state
    // within the panel and doesn't need the window to be on screen. A title that matches no
    // section also gives false, so a negative check should be paired with a positive one for the
    // same title elsewhere.
    bool sectionShown(const QString &title) const
    {
        QWidget *found = section(title);
        return found && found->isVisibleTo(&view);
    }
    // Chooses an item of a pop-up menu as the user does.
    static void choose(QComboBox *combo, const QString &text)
    {
        const int index = combo->findText(text, Qt::MatchExactly);
        // QVERIFY2 returns from this helper only. The failure is recorded, but the calling test
        // carries on with its next line.
        QVERIFY2(index >= 0, qPrintable(text));
        combo->setCurrentIndex(index);
        // Setting the index in code never emits activated, which Qt reserves for a choice by the
        // user. Without this line a panel listening to that signal would show the new item but not
        // act on it.
        emit combo->activated(index);
    }
};

} // namespace

// Each private slot is run as a test, and a slot ending in _data fills the table for the slot of
// the same name. Widget tests build their own Fixture, so preferences changed in one never reach
// the next.
class TestRipOptions : public QObject {
    Q_OBJECT

private slots:
    // A name is expected only when the settings equal a preset in full. Changing one field of the
    // defaults, here the channels or the effort, is enough to leave no name at all.
    void presetName_data()
    {
        QTest::addColumn<EncodingSettings>("settings");
        QTest::addColumn<std::optional<QString>>("expected");

        const QList<EncodingPreset> &presets = EncodingPreset::all();
        QTest::newRow("defaults") << EncodingSettings() << std::optional<QString>(QStringLiteral("MP3 Best Quality"));
        EncodingSettings mono;
        mono.channelMode = ChannelMode::mono;
        QTest::newRow("mono") << mono << std::optional<QString>();
        EncodingSettings fast;
        fast.mp3AlgorithmQuality = 7;
        QTest::newRow("fast effort") << fast << std::optional<QString>();
        QTest::newRow("cbr 320") << cbr320() << std::optional<QString>(QStringLiteral("MP3 320 kbps"));
        // Presets are picked by position: index 4 has to stay the AAC preset and index 6 the FLAC
        // one. Reordering the preset list breaks these rows, and also the font test further down,
        // which uses the same indexes.
        QTest::newRow("aac") << presets[4].settings << std::optional<QString>(QStringLiteral("AAC High Quality"));
        // Fields the format doesn't use still count.
        EncodingSettings aacWithLevel = presets[4].settings;
        aacWithLevel.mp3VBRLevel = 4;
        QTest::newRow("aac with another mp3 level") << aacWithLevel << std::optional<QString>();
        QTest::newRow("flac") << presets[6].settings << std::optional<QString>(QStringLiteral("FLAC"));
    }

    void presetName()
    {
        QFETCH(EncodingSettings, settings);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(RipOptionsView::selectedPresetName(settings), expected);
    }

    // Expected sizes are seconds times bits per second divided by 8, summed over the included
    // tracks. Two tracks of 240 seconds at 320 kbps give 480 × 40,000 = 19,200,000 bytes. The
    // lossless row implies a flat 900 kbps: 2400 × 112,500 = 270,000,000.
    void estimate_data()
    {
        QTest::addColumn<std::optional<AudioDisc>>("disc");
        QTest::addColumn<QSet<qint64>>("included");
        QTest::addColumn<EncodingSettings>("settings");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");

        EncodingSettings lossless;
        lossless.format = AudioFormat::flac;
        QTest::newRow("cbr 320") << std::optional(tenTrackDisc(240)) << allTen() << cbr320() << qint64(96'000'000)
                                 << QStringLiteral("≈ 96 MB");
        QTest::newRow("lossless") << std::optional(tenTrackDisc(240)) << allTen() << lossless << qint64(270'000'000)
                                  << QStringLiteral("≈ 270 MB");
        QTest::newRow("only two included") << std::optional(tenTrackDisc(240)) << QSet<qint64>{2, 9} << cbr320()
                                           << qint64(19'200'000) << QStringLiteral("≈ 19.2 MB");
        // The disc has tracks 1 to 10, so 11 and 12 match nothing and add nothing. The estimate
        // walks real tracks rather than multiplying by the size of the set.
        QTest::newRow("unknown numbers ignored") << std::optional(tenTrackDisc(240)) << QSet<qint64>{11, 12} << cbr320()
                                                 << qint64(0) << QStringLiteral("≈ Zero bytes");
        QTest::newRow("nothing included") << std::optional(tenTrackDisc(240)) << QSet<qint64>() << cbr320() << qint64(0)
                                          << QStringLiteral("≈ Zero bytes");
        // With no disc the included numbers are still all ten, as can happen when a selection
        // outlives its disc. The result has to be zero rather than a failure.
        QTest::newRow("no disc") << std::optional<AudioDisc>() << allTen() << cbr320() << qint64(0)
                                 << QStringLiteral("≈ Zero bytes");
        // A fraction of a byte is cut off.
        QTest::newRow("fraction") << std::optional(tenTrackDisc(0.0001)) << QSet<qint64>{1} << cbr320() << qint64(4)
                                  << QStringLiteral("≈ 4 bytes");
    }

    void estimate()
    {
        QFETCH(std::optional<AudioDisc>, disc);
        QFETCH(QSet<qint64>, included);
        QFETCH(EncodingSettings, settings);
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(RipOptionsView::estimatedBytes(disc, included, settings), bytes);
        QCOMPARE(RipOptionsView::estimateText(bytes), text);
    }

    // The needed size is fixed at 96,000,000 bytes in the test below. Only a strictly smaller
    // reading warns, so an exact fit passes and 95,999,999 doesn't, though its text rounds to the
    // same "96 MB". An unknown reading gives no warning, while a known zero does: the two must not
    // be merged into one value.
    void spaceWarning_data()
    {
        QTest::addColumn<std::optional<qint64>>("available");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("equal") << std::optional<qint64>(96'000'000) << std::optional<QString>();
        QTest::newRow("one byte less") << std::optional<qint64>(95'999'999)
                                       << std::optional<QString>(QStringLiteral("Only 96 MB free in this location."));
        QTest::newRow("plenty") << std::optional<qint64>(1'000'000'000'000) << std::optional<QString>();
        QTest::newRow("unknown") << std::optional<qint64>() << std::optional<QString>();
        QTest::newRow("full disk") << std::optional<qint64>(0)
                                   << std::optional<QString>(QStringLiteral("Only Zero bytes free in this location."));
    }

    void spaceWarning()
    {
        QFETCH(std::optional<qint64>, available);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(RipOptionsView::spaceWarning(available, 96'000'000), expected);
    }

    void mp3Quality_data()
    {
        QTest::addColumn<qint64>("level");
        QTest::addColumn<ChannelMode>("channels");
        QTest::addColumn<QString>("text");
        QTest::newRow("V0") << qint64(0) << ChannelMode::jointStereo << QStringLiteral("V0 · ≈ 245 kbps");
        QTest::newRow("V1") << qint64(1) << ChannelMode::jointStereo << QStringLiteral("V1 · ≈ 225 kbps");
        QTest::newRow("V2") << qint64(2) << ChannelMode::stereo << QStringLiteral("V2 · ≈ 190 kbps");
        QTest::newRow("V9") << qint64(9) << ChannelMode::jointStereo << QStringLiteral("V9 · ≈ 65 kbps");
        // Mono rows expect 60% of the stereo figure for the same level: 245 × 0.6 = 147 for V0 and
        // 190 × 0.6 = 114 for V2. Joint stereo and plain stereo use the full figure.
        QTest::newRow("V0 mono") << qint64(0) << ChannelMode::mono << QStringLiteral("V0 · ≈ 147 kbps");
        QTest::newRow("V2 mono") << qint64(2) << ChannelMode::mono << QStringLiteral("V2 · ≈ 114 kbps");
    }

    void mp3Quality()
    {
        QFETCH(qint64, level);
        QFETCH(ChannelMode, channels);
        QFETCH(QString, text);
        EncodingSettings settings;
        settings.mp3VBRLevel = level;
        settings.channelMode = channels;
        QCOMPARE(MP3Section::qualityText(settings), text);
    }

    // The slider runs opposite to the level: the right end, 9, is V0 and the left end, 0, is V9.
    // The position is rounded, kept within 0 to 9 and then subtracted from 9. So 7.5 rounds to 8
    // and gives level 1, 7.49 rounds to 7 and gives level 2, and 11 is held at 9 and gives level
    // 0.
    void sliderLevel_data()
    {
        QTest::addColumn<double>("position");
        QTest::addColumn<qint64>("level");
        QTest::newRow("right end") << 9.0 << qint64(0);
        QTest::newRow("left end") << 0.0 << qint64(9);
        QTest::newRow("half rounds up") << 7.5 << qint64(1);
        QTest::newRow("below half") << 7.49 << qint64(2);
        QTest::newRow("past the end") << 11.0 << qint64(0);
        QTest::newRow("before the start") << -2.0 << qint64(9);
    }

    void sliderLevel()
    {
        QFETCH(double, position);
        QFETCH(qint64, level);
        QCOMPARE(MP3Section::levelForSliderPosition(position), level);
        // Converting back has to land on the whole slider step for that level, so a position
        // between steps settles on one: 7.5 becomes level 1 and returns as 8.
        QCOMPARE(MP3Section::sliderPosition(MP3Section::levelForSliderPosition(position)), 9 - int(level));
    }

    // The choices depend on the sample rate. At 32 kHz and for "Same as CD", stored as 0, the list
    // ends at 320 and has no 144. At 24 kHz and below the rows expect another list, which ends at
    // 160 and does contain 144.
    void bitrateList_data()
    {
        QTest::addColumn<qint64>("sampleRate");
        QTest::addColumn<qint64>("largest");
        QTest::addColumn<bool>("has144");
        QTest::newRow("same as CD") << qint64(0) << qint64(320) << false;
        QTest::newRow("32 kHz") << qint64(32000) << qint64(320) << false;
        QTest::newRow("24 kHz") << qint64(24000) << qint64(160) << true;
        QTest::newRow("16 kHz") << qint64(16000) << qint64(160) << true;
    }

    void bitrateList()
    {
        QFETCH(qint64, sampleRate);
        QFETCH(qint64, largest);
        QFETCH(bool, has144);
        EncodingSettings settings;
        settings.sampleRate = sampleRate;
        const QList<qint64> &list = MP3Section::bitrateChoices(settings);
        QCOMPARE(list.last(), largest);
        QCOMPARE(list.contains(144), has144);
    }

    // The preset menu offers "Custom" only, after a separator, when no preset matches.
    void customPresetFollowsSettings()
    {
        Fixture f;
        QComboBox *preset = f.combo(QStringLiteral("Preset"));
        QVERIFY(preset);
        const int presetCount = int(EncodingPreset::all().size());
        QCOMPARE(preset->count(), presetCount);
        QCOMPARE(preset->currentText(), QStringLiteral("MP3 Best Quality"));

        // One field away from the defaults no preset matches, so the menu grows by two entries:
        // the separator at index presetCount and "Custom" right after it.
        Fixture::choose(f.combo(QStringLiteral("Channels")), QStringLiteral("Mono"));
        QVERIFY(f.preferences.encoding().channelMode == ChannelMode::mono);
        QCOMPARE(preset->count(), presetCount + 2);
        // QComboBox marks its separators with this text under the accessible description role,
        // which is how a separator can be told from an ordinary empty item.
        QVERIFY(preset->itemData(presetCount, Qt::AccessibleDescriptionRole).toString() == QLatin1String("separator"));
        QCOMPARE(preset->currentIndex(), presetCount + 1);
        QCOMPARE(preset->currentText(), QStringLiteral("Custom"));

        const EncodingSettings before = f.preferences.encoding();
        // "Custom" describes the current state and holds no settings of its own, so choosing it
        // must leave the encoding untouched. Choosing a real preset afterwards replaces all the
        // settings and removes both extra entries again.
        Fixture::choose(preset, QStringLiteral("Custom"));
        QCOMPARE(f.preferences.encoding(), before);
        QCOMPARE(preset->currentText(), QStringLiteral("Custom"));

        Fixture::choose(preset, QStringLiteral("MP3 Best Quality"));
        QCOMPARE(f.preferences.encoding(), EncodingSettings());
        QCOMPARE(preset->count(), presetCount);
    }

    // The quality section follows the format; the MP3 fields survive a trip through FLAC.
    void formatSwapsSections()
    {
        Fixture f;
        EncodingSettings settings = cbr320();
        // The sample rate is set away from its default so the test can see FLAC reset it. Bitrate
        // and mode aren't used by FLAC and have to come back unchanged.
        settings.sampleRate = 48000;
        f.preferences.setEncoding(settings);
        f.view.show();
        QVERIFY(f.sectionShown(QStringLiteral("MP3 Encoding")));
        QVERIFY(f.sectionShown(QStringLiteral("MP3 Tags")));
        QVERIFY(!f.sectionShown(QStringLiteral("AAC Encoding")));
        QVERIFY(!f.sectionShown(QStringLiteral("Quality")));

        QComboBox *format = f.combo(QStringLiteral("Format"));
        Fixture::choose(format, QStringLiteral("AAC"));
        QVERIFY(!f.sectionShown(QStringLiteral("MP3 Encoding")));
        QVERIFY(!f.sectionShown(QStringLiteral("MP3 Tags")));
        QVERIFY(f.sectionShown(QStringLiteral("AAC Encoding")));

        Fixture::choose(format, QStringLiteral("FLAC"));
        QVERIFY(f.sectionShown(QStringLiteral("Quality")));
        QVERIFY(!f.sectionShown(QStringLiteral("AAC Encoding")));
        // Switching to FLAC writes 0, "Same as CD", into the stored settings rather than just
        // hiding the choice. That is why the later return to MP3 expects plain cbr320() and not 48
        // kHz.
        QCOMPARE(f.preferences.encoding().sampleRate, qint64(0));
        QCOMPARE(f.child<QLabel>(QStringLiteral("Audio: 16-bit, 44.1 kHz"))->text(),
                 QStringLiteral("16-bit, 44.1 kHz"));

        Fixture::choose(format, QStringLiteral("MP3"));
        EncodingSettings expected = cbr320();
        QCOMPARE(f.preferences.encoding(), expected);
        QCOMPARE(f.combo(QStringLiteral("Sample Rate"))->currentText(), QStringLiteral("Same as CD"));
        QCOMPARE(f.combo(QStringLiteral("Bitrate"))->currentText(), QStringLiteral("320 kbps"));
    }

    // A low sample rate switches the bitrate list and snaps the bitrate; going back keeps it.
    void lowSampleRateSnapsBitrate()
    {
        Fixture f;
        f.preferences.setEncoding(cbr320());
        Fixture::choose(f.combo(QStringLiteral("Sample Rate")), QStringLiteral("16 kHz"));
        QComboBox *bitrate = f.combo(QStringLiteral("Bitrate"));
        // 320 isn't offered at 16 kHz, so the stored bitrate drops to 160, the largest in that
        // list. The preference itself changes, not just the menu, so the panel never shows a
        // bitrate other than the one stored.
        QCOMPARE(f.preferences.encoding().mp3Bitrate, qint64(160));
        QCOMPARE(bitrate->count(), 11);
        QCOMPARE(bitrate->currentText(), QStringLiteral("160 kbps"));
        QVERIFY(bitrate->findText(QStringLiteral("144 kbps")) >= 0);

        Fixture::choose(f.combo(QStringLiteral("Sample Rate")), QStringLiteral("32 kHz"));
        QCOMPARE(bitrate->count(), 14);
        // 160 is in the longer list too, so nothing has to move. The earlier 320 isn't remembered
        // or restored.
        QCOMPARE(bitrate->currentText(), QStringLiteral("160 kbps"));
        QCOMPARE(f.preferences.encoding().mp3Bitrate, qint64(160));
    }

    // The mode buttons show the bitrate menu under the right label, or the VBR slider.
    void modeButtons()
    {
        Fixture f;
        f.view.show();
        QSlider *quality = f.child<QSlider>(QStringLiteral("Quality"));
        QVERIFY(quality);
        QCOMPARE(quality->value(), 9);
        QVERIFY(quality->isVisibleTo(&f.view));
        QVERIFY(!f.combo(QStringLiteral("Bitrate"))->isVisibleTo(&f.view));

        // One step down moves the slider from 9 to 8, which is level V1. triggerAction goes
        // through the same slider handling as a key press, so the preference is written as it
        // would be for a user.
        quality->triggerAction(QAbstractSlider::SliderSingleStepSub);
        QCOMPARE(f.preferences.encoding().mp3VBRLevel, qint64(1));
        QCOMPARE(f.view.findChild<QLabel *>(QStringLiteral("qualityValue"))->text(), QStringLiteral("V1 · ≈ 225 kbps"));
        // A screen reader hears the level as the label shows it, not the slider's position.
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(quality);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Value), QStringLiteral("V1 · ≈ 225 kbps"));
        QCOMPARE(accessible->text(QAccessible::Description), QStringLiteral("V1 · ≈ 225 kbps"));
        QVERIFY(accessible->textInterface());
        // The text interface is checked apart from the value text because it is another way for
        // assistive tools to read the slider, and both have to give the label and not the bare
        // position.
        QCOMPARE(accessible->textInterface()->text(0, accessible->textInterface()->characterCount()),
                 QStringLiteral("V1 · ≈ 225 kbps"));
        // Its number is the level's, V0 to V9, though the slider runs from V9 to V0.
        QAccessibleValueInterface *value = accessible->valueInterface();
        QVERIFY(value);
        QCOMPARE(value->currentValue().toDouble(), 1.0);
        QCOMPARE(value->minimumValue().toDouble(), 0.0);
        QCOMPARE(value->maximumValue().toDouble(), 9.0);
        // Setting the value through accessibility takes a level, not a position: 3 has to store
        // V3, which puts the slider at 6. It is set back to 1 afterwards because the ABR check
        // below expects level 1 to survive the change of mode.
        value->setCurrentValue(3);
        QCOMPARE(f.preferences.encoding().mp3VBRLevel, qint64(3));
        QVERIFY(accessible->text(QAccessible::Value).startsWith(QStringLiteral("V3 · ")));
        value->setCurrentValue(1);

        QTest::mouseClick(f.child<QToolButton>(QStringLiteral("ABR")), Qt::LeftButton);
        QVERIFY(f.preferences.encoding().mp3Mode == MP3Mode::abr);
        QCOMPARE(f.preferences.encoding().mp3VBRLevel, qint64(1));
        // The same kind of menu goes by "Average Bitrate" in ABR and "Bitrate" in CBR, so it has
        // to be looked up again by its current name after each change of mode.
        QVERIFY(f.child<QComboBox>(QStringLiteral("Average Bitrate"))->isVisibleTo(&f.view));
        QVERIFY(!quality->isVisibleTo(&f.view));

        QTest::mouseClick(f.child<QToolButton>(QStringLiteral("CBR")), Qt::LeftButton);
        QVERIFY(f.child<QComboBox>(QStringLiteral("Bitrate"))->isVisibleTo(&f.view));
        QCOMPARE(f.child<QComboBox>(QStringLiteral("Bitrate"))->currentText(), QStringLiteral("320 kbps"));
    }

    // The cover file choice is off for the flat layout and keeps its value.
    void coverToggleFollowsLayout()
    {
        Fixture f;
        f.preferences.setSaveCoverFile(true);
        QCheckBox *cover = f.child<QCheckBox>(QStringLiteral("Save cover.jpg with tracks"));
        Fixture::choose(f.combo(QStringLiteral("Organize")), QStringLiteral("Tracks Only"));
        QVERIFY(f.preferences.layout() == FolderLayout::flat);
        QVERIFY(!cover->isEnabled());
        // The box is only disabled, not cleared. Clearing it would write the preference and lose
        // the user's choice once a layout with album folders is picked again.
        QVERIFY(cover->isChecked());
        Fixture::choose(f.combo(QStringLiteral("Organize")), QStringLiteral("Album / Tracks"));
        QVERIFY(cover->isEnabled());
        QVERIFY(f.preferences.saveCoverFile());
    }

    // The estimate shows only with a disc, and warns once the free space reading is smaller.
    void estimateAndWarning()
    {
        Fixture f;
        f.preferences.setEncoding(cbr320());
        // One byte short of the 96,000,000 that ten tracks of 240 seconds need at 320 kbps, so the
        // full selection warns and any smaller one doesn't.
        f.view.setCapacityReader([](const QUrl &) { return std::optional<qint64>(95'999'999); });
        f.view.show();
        QVERIFY(!f.sectionShown(QStringLiteral("Estimate")));

        f.view.setDisc(tenTrackDisc(240));
        f.view.setIncludedTracks(allTen());
        QVERIFY(f.sectionShown(QStringLiteral("Estimate")));
        QCOMPARE(f.view.findChild<QLabel *>(QStringLiteral("estimatedSize"))->text(), QStringLiteral("≈ 96 MB"));

        // The spy has to exist before the refresh, or a quick reading could report its change
        // before anyone listens.
        QSignalSpy read(&f.view, &RipOptionsView::availableBytesChanged);
        f.view.refreshAvailableBytes();
        QVERIFY(read.wait());
        QCOMPARE(f.view.availableBytes(), std::optional<qint64>(95'999'999));
        QWidget *warning = f.view.findChild<QWidget *>(QStringLiteral("spaceWarning"));
        QVERIFY(warning->isVisibleTo(&f.view));
        QCOMPARE(warning->accessibleName(), QStringLiteral("Only 96 MB free in this location."));

        // Three tracks need 3 × 240 × 40,000 = 28,800,000 bytes, which fits. The warning has to go
        // at once, worked out again from the reading already held, with no new one requested.
        f.view.setIncludedTracks({1, 2, 3});
        QVERIFY(!warning->isVisibleTo(&f.view));

        // Shown again, the panel starts without a reading: the old figure isn't shown meanwhile.
        f.view.setIncludedTracks(allTen());
        QSemaphore releaseReading;
        f.view.setCapacityReader([&](const QUrl &) -> std::optional<qint64> {
            // Holds the reading open so the state before it arrives can be checked without a race.
            // This works only because the reader runs off the main thread: on it, show() would
            // block here and the release below would never be reached.
            releaseReading.acquire();
            return 1'000'000'000;
        });
        f.view.hide();
        f.view.show();
        QCOMPARE(f.view.availableBytes(), std::nullopt);
        QVERIFY(!warning->isVisibleTo(&f.view));
        releaseReading.release();
        QVERIFY(read.wait());
        QCOMPARE(f.view.availableBytes(), std::optional<qint64>(1'000'000'000));
    }

    // A reading for a folder the user has since left never lands.
    void staleReadingIsDropped()
    {
        Fixture f;
        QTemporaryDir first;
        QTemporaryDir second;
        QSemaphore releaseFirst;
        // A failed comparison returns early: the held reading must still end, or the test
        // never exits.
        const auto unblock = qScopeGuard([&] { releaseFirst.release(); });
        const QUrl firstURL = QUrl::fromLocalFile(first.path());
        f.preferences.setDestination(firstURL);
        // The first folder's reading blocks while any other returns at once, which forces the
        // older result to arrive after the newer one. The lambda refers to locals of this test and
        // is called from another thread, so those have to outlive every reading still under way.
        f.view.setCapacityReader([&](const QUrl &folder) -> std::optional<qint64> {
            if (folder == firstURL) {
                releaseFirst.acquire();
                return 1;
            }
            return 2;
        });
        QSignalSpy read(&f.view, &RipOptionsView::availableBytesChanged);
        f.view.refreshAvailableBytes();
        f.dialogs.folder = second.path();
        // The click goes through the folder chooser, which answers with the second directory. The
        // new destination starts a reading of its own, and that one has to finish while the first
        // is still held.
        f.view.findChild<QAbstractButton *>(QStringLiteral("folder"))->click();
        QCOMPARE(f.preferences.destination(), QUrl::fromLocalFile(second.path()));
        QVERIFY(read.wait());
        QCOMPARE(f.view.availableBytes(), std::optional<qint64>(2));

        releaseFirst.release();
        // Waiting for the queue lets the late reading finish, and processing events then delivers
        // whatever it posted to the main thread. Without both steps the checks below could pass
        // merely because the stale result hadn't arrived yet.
        fileQueue()->waitForDone();
        QCoreApplication::processEvents();
        // Counting signals catches a stale value that was applied and then overwritten, which
        // looking at the final value alone would miss.
        QCOMPARE(read.size(), 1);
        QCOMPARE(f.view.availableBytes(), std::optional<qint64>(2));
    }

    // While a rip runs nothing can be changed, and everything shows its value.
    void disabledDuringRip()
    {
        Fixture f;
        // Holding the stream's continuation lets the test decide when the rip ends: the stream
        // sends no events and stays open until finish() is called. It is filled when the session
        // starts the engine, so it must not be used before start().
        std::optional<AsyncStream<RipEvent>::Continuation> events;
        f.rip.setEngineStart([&](RipJob) {
            auto [stream, continuation] = AsyncStream<RipEvent>::create();
            events = continuation;
            // A name from a structured binding isn't moved automatically on return, so the move
            // has to be written out to avoid a copy.
            return std::move(stream);
        });
        RipJob job;
        job.album = testsupport::smallAlbum();
        job.tracks.append(AudioDisc::Track{1, 60, QUrl::fromLocalFile(QStringLiteral("/cd/1.aiff")), {}});
        f.view.show();
        f.rip.start(job, [](RipSession::Summary) {});
        QVERIFY(f.rip.isRunning());

        QComboBox *preset = f.combo(QStringLiteral("Preset"));
        QWidget *folder = f.view.findChild<QWidget *>(QStringLiteral("folder"));
        QVERIFY(!preset->isEnabled());
        QVERIFY(!folder->isEnabled());
        QVERIFY(!f.child<QCheckBox>(QStringLiteral("Eject when done"))->isEnabled());
        QVERIFY(preset->isVisible());
        QCOMPARE(preset->currentText(), QStringLiteral("MP3 Best Quality"));

        QSignalSpy stopped(&f.rip, &RipSession::isRunningChanged);
        // The end of the stream reaches the session asynchronously, so the controls can be checked
        // only after isRunningChanged has been received.
        events->finish();
        QVERIFY(stopped.wait());
        QVERIFY(preset->isEnabled());
        QVERIFY(folder->isEnabled());
    }

    // The sections read as one form: the controls of every section start on one edge.
    void controlsOfAllSectionsShareOneEdge()
    {
        Fixture f;
        f.view.resize(310, 900);
        f.view.show();
        QApplication::processEvents();
        // Controls sit inside different sections, so their own x values can't be compared. Mapping
        // each one's top left corner into the view puts them all in one coordinate system.
        const auto left = [&f](QWidget *widget) { return widget->mapTo(&f.view, QPoint(0, 0)).x(); };
        const int edge = left(f.combo(QStringLiteral("Preset")));
        QCOMPARE(left(f.combo(QStringLiteral("Sample Rate"))), edge);
        QCOMPARE(left(f.combo(QStringLiteral("Tag Version"))), edge);
        QCOMPARE(left(f.view.findChild<QWidget *>(QStringLiteral("folder"))), edge);
        QCOMPARE(left(f.combo(QStringLiteral("Organize"))), edge);
    }

    // The root view's tint behind the panel shows through the scrolling form.
    void formLetsThePanelBackgroundShowThrough()
    {
        Fixture f;
        auto *scroll = f.view.findChild<QScrollArea *>();
        QVERIFY(scroll);
        QVERIFY(!scroll->viewport()->autoFillBackground());
        // QScrollArea::setWidget turns this flag on for the widget it takes, so the panel has to
        // clear it after that call. The viewport fills itself separately, which is why both are
        // checked.
        QVERIFY(!scroll->widget()->autoFillBackground());
    }

    // Scrolled to its end, the panel shows every line of its last note.
    void lastNoteIsWholeAtTheEnd()
    {
        Fixture f;
        f.view.resize(310, 400);
        f.view.show();
        QApplication::processEvents();
        auto *scroll = f.view.findChild<QScrollArea *>();
        QWidget *content = scroll->widget();
        QLabel *note = nullptr;
        // Finds the last note by position and not by creation order: of the visible word-wrapped
        // labels, the one placed lowest in the form.
        for (QLabel *label : content->findChildren<QLabel *>()) {
            if (label->isVisibleTo(content) && label->wordWrap()
                && (!note || label->mapTo(content, QPoint(0, 0)).y() > note->mapTo(content, QPoint(0, 0)).y()))
                note = label;
        }
        QVERIFY(note);
        // A wrapped label needs more height as it gets narrower, and heightForWidth gives what the
        // whole text takes at the width it really has. The next check asks that its bottom edge
        // lies within the content, since the scroll area can't scroll any further than that.
        QVERIFY(note->height() >= note->heightForWidth(note->width()));
        QVERIFY(note->mapTo(content, QPoint(0, note->height())).y() <= content->height());
    }

    // A disabled panel shows its quality slider without the accent, even where the palette
    // gives disabled controls the same highlight as enabled ones.
    void disabledSliderLosesTheAccent()
    {
        QPalette palette = QApplication::palette();
        const QColor accent(0x35, 0x84, 0xe4);
        // Given without a colour group, the colour applies to active, inactive and disabled alike,
        // which creates the case where the disabled highlight is no different from the enabled
        // one.
        palette.setColor(QPalette::Highlight, accent);
        QApplication::setPalette(palette);
        Fixture f;
        auto *slider = f.view.findChild<QSlider *>();
        QVERIFY(slider);
        const QColor disabled = slider->palette().color(QPalette::Disabled, QPalette::Highlight);
        // The palette belongs to the whole application, so it is put back before the checks: a
        // failed check returns early and would leave the accent to later tests. The slider's
        // colour was copied out beforehand for the same reason.
        QApplication::setPalette(QPalette());
        QVERIFY(disabled != accent);
        // Saturation runs from 0 to 255. The accent comes to about 196, so a limit of 40 accepts
        // only something close to grey, not a slightly paler blue.
        QVERIFY2(disabled.hsvSaturation() < 40, qPrintable(disabled.name()));
    }

    // Toggles write their preferences, and the panel follows changes made elsewhere.
    void togglesWriteAndFollow()
    {
        Fixture f;
        QCheckBox *verify = f.child<QCheckBox>(QStringLiteral("Verify by reading twice"));
        const bool before = f.preferences.verifyReads();
        verify->click();
        QCOMPARE(f.preferences.verifyReads(), !before);
        // Changes the preference behind the widget's back. The box has to follow to the old value
        // and not flip the preference again in doing so.
        f.preferences.setVerifyReads(before);
        QCOMPARE(verify->isChecked(), before);

        Fixture::choose(f.combo(QStringLiteral("Tag Version")), QStringLiteral("ID3v2.4"));
        QVERIFY(f.preferences.id3Options().version == ID3v2Version::v2_4);
        f.child<QCheckBox>(QStringLiteral("Also write ID3v1"))->click();
        // Only the ID3v1 flag is toggled here, and it starts on, so one click turns it off. The
        // version chosen just before has to be kept, since both fields are stored as one value.
        QCOMPARE(f.preferences.id3Options(), (ID3Options{ID3v2Version::v2_4, false}));
    }

    // The panel keeps its width at any default font: above the usual size its content shortens or
    // wraps inside it, and a shortened choice shows whole as its tooltip and to a screen reader.
    void contentFitsThePanelAtLargerFonts_data()
    {
        // The first column is the font's pixel size, the second an index into the preset list: 0
        // for MP3, 4 for AAC and 6 for FLAC. Each format shows different sections, so each is
        // tried at the largest size.
        QTest::addColumn<int>("pixels");
        QTest::addColumn<int>("preset");
        QTest::newRow("usual, MP3") << 13 << 0;
        QTest::newRow("12 pt, MP3") << 16 << 0;
        QTest::newRow("font DPI 144, MP3") << 20 << 0;
        QTest::newRow("font DPI 144, AAC") << 20 << 4;
        QTest::newRow("font DPI 144, FLAC") << 20 << 6;
    }
    void contentFitsThePanelAtLargerFonts()
    {
        QFETCH(int, pixels);
        QFETCH(int, preset);
        // Comes before the fixture so the panel is built with this font already in place, and
        // stays alive until the panel is gone.
        const testsupport::DesktopFont font(pixels);
        Fixture f;
        f.preferences.setEncoding(EncodingPreset::all()[preset].settings);
        f.preferences.setDestination(
            QUrl::fromLocalFile(QStringLiteral("/media/music/A Rather Long Folder Name/CD Rips")));
        f.view.resize(310, 1400);
        f.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.view));
        auto *scroll = f.view.findChild<QScrollArea *>();
        QWidget *content = scroll->widget();
        // Laid out through and through: the layouts of the sections settle as posted requests.
        for (int round = 0; round < 3; ++round)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QTRY_VERIFY2(
            content->width() <= scroll->viewport()->width(),
            qPrintable(QStringLiteral("content %1 in %2").arg(content->width()).arg(scroll->viewport()->width())));
        // Problems are gathered and reported together at the end, so one run names every widget
        // that doesn't fit instead of stopping at the first.
        QStringList cut;
        for (QWidget *widget : content->findChildren<QWidget *>()) {
            if (!widget->isVisibleTo(content))
                continue;
            const QRect inContent(widget->mapTo(content, QPoint(0, 0)), widget->size());
            // QRect::right() is the last pixel inside the rectangle, so a widget that just fits
            // ends at width minus one. In content 300 wide, a widget at 100 with width 200 ends at
            // 299 and passes; one pixel more reaches 300 and is reported.
            if (inContent.right() >= content->width())
                cut << QStringLiteral("%1 \"%2\" reaches %3")
                           .arg(QString::fromLatin1(widget->metaObject()->className()), widget->accessibleName())
                           .arg(inContent.right());
            auto *label = qobject_cast<QLabel *>(widget);
            // Wrapped labels are left out because they grow downwards instead, and labels with a
            // picture have no text to measure. For the rest, the text's full width is compared
            // with the space inside the label's margins.
            if (label && !label->wordWrap() && label->pixmap().isNull()
                && label->fontMetrics().horizontalAdvance(label->text()) > label->contentsRect().width())
                cut << QStringLiteral("label \"%1\" is cut").arg(label->text());
            auto *box = qobject_cast<QCheckBox *>(widget);
            if (box && box->width() < box->sizeHint().width()
                && (box->toolTip() != box->text() || box->accessibleName() != box->text()))
                cut << QStringLiteral("check box \"%1\" shortened without its tooltip").arg(box->text());
            auto *combo = qobject_cast<QComboBox *>(widget);
            // A combo box narrower than its size hint counts as shortened. That is allowed here,
            // but only if the full text can still be reached in both ways checked below.
            if (combo && combo->sizeHint().width() > combo->width()) {
                // Shortened: the whole choice is its tooltip and what a screen reader hears.
                if (combo->toolTip() != combo->currentText())
                    cut << QStringLiteral("combo \"%1\" shortened without its tooltip").arg(combo->currentText());
                QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(combo);
                if (!accessible || !accessible->text(QAccessible::Value).contains(combo->currentText()))
                    cut << QStringLiteral("combo \"%1\" isn't read whole").arg(combo->currentText());
            }
        }
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
    }
};

// Supplies main() with a QApplication, which the widgets, palette and accessibility calls above
// need. The moc file included after it is required because a class with Q_OBJECT is defined in a
// source file and not in a header.
QTEST_MAIN(TestRipOptions)
#include "tst_ripoptions.moc"
