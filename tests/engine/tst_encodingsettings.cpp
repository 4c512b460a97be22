/*
 * Pins down how encoding settings behave: defaults, raw names, normalization, bitrate estimates,
 * summaries, JSON, presets and the choice lists. Most tests build a settings value from the
 * default, change a few fields and compare the whole value or a text made from it. The
 * table-driven ones come in pairs: a slot ending in _data fills the rows, then its partner runs
 * once per row and fetches the columns by name, so names and types in both must agree. Nothing is
 * shared between tests and no files are touched, so the order in which they run doesn't matter.
 */
#include "engine/EncodingSettings.h"

#include <QJsonDocument>
#include <QSet>
#include <QTest>

using namespace ripwell;

// Lets the settings be a column type: addColumn and QFETCH pass values through Qt's metatype
// system.
Q_DECLARE_METATYPE(ripwell::EncodingSettings)

namespace {

// Changes three fields and leaves the rest at their defaults, so the format stays MP3 and the
// level V0. A rate of 0 means the rate of the CD.
EncodingSettings mp3(MP3Mode mode, qint64 bitrate, qint64 sampleRate = 0)
{
    EncodingSettings s;
    s.mp3Mode = mode;
    s.mp3Bitrate = bitrate;
    s.sampleRate = sampleRate;
    return s;
}

EncodingSettings withFormat(AudioFormat format)
{
    EncodingSettings s;
    s.format = format;
    return s;
}

} // namespace

// Qt Test finds the tests through the private slots. A slot whose name ends in _data isn't a test
// itself but feeds the slot with the same name without the ending.
class TestEncodingSettings : public QObject {
    Q_OBJECT

private slots:
    void defaultValue();
    void rawValues();
    void displayNames();
    void normalization_data();
    void normalization();
    void normalizationIsStable();
    void estimate_data();
    void estimate();
    void summary_data();
    void summary();
    void jsonRoundTrip();
    void unreadableJson_data();
    void unreadableJson();
    void presets();
    void choiceLists();
    void sampleRateLabel_data();
    void sampleRateLabel();
};

void TestEncodingSettings::defaultValue()
{
    const EncodingSettings d;
    // Compared through their raw values: QCOMPARE would pick up ripwell::toString for enumerations.
    QCOMPARE(toString(d.format), QStringLiteral("mp3"));
    QCOMPARE(toString(d.mp3Mode), QStringLiteral("vbr"));
    QCOMPARE(d.mp3Bitrate, 320);
    QCOMPARE(d.mp3VBRLevel, 0);
    QCOMPARE(d.mp3AlgorithmQuality, 2);
    QCOMPARE(toString(d.channelMode), QStringLiteral("jointStereo"));
    QCOMPARE(toString(d.aacMode), QStringLiteral("constrainedVBR"));
    QCOMPARE(d.aacBitrate, 256);
    QCOMPARE(d.sampleRate, 0);
    // The default must survive normalization unchanged. The helpers above start from it, so a
    // normalization row differs from its input only where the row says so.
    QCOMPARE(d.normalized(), d);
}

// Checks that raw names convert back to the case they came from, and collects them in one list
// across five enumerations. The list pins the spelling and also the order in which allCases
// returns the cases, so reordering an enumeration fails here too.
void TestEncodingSettings::rawValues()
{
    QStringList names;
    for (AudioFormat f : allCases<AudioFormat>()) {
        names << toString(f);
        QVERIFY(audioFormatFromString(toString(f)) == f);
    }
    for (MP3Mode m : allCases<MP3Mode>()) {
        names << toString(m);
        QVERIFY(mp3ModeFromString(toString(m)) == m);
    }
    for (ChannelMode m : allCases<ChannelMode>()) {
        names << toString(m);
        QVERIFY(channelModeFromString(toString(m)) == m);
    }
    for (AACMode m : allCases<AACMode>()) {
        names << toString(m);
        QVERIFY(aacModeFromString(toString(m)) == m);
    }
    for (FolderLayout l : allCases<FolderLayout>()) {
        names << toString(l);
        QVERIFY(folderLayoutFromString(toString(l)) == l);
    }
    QCOMPARE(names,
             (QStringList{"mp3", "aac", "alac", "flac", "vbr", "cbr", "abr", "jointStereo", "stereo", "mono",
                          "constrainedVBR", "averageBitrate", "constantBitrate", "artistAlbum", "artistYearAlbum",
                          "album", "flat"}));
    // Reading is strict: another letter case or a null string gives no value rather than a
    // fallback.
    QVERIFY(!audioFormatFromString(QStringLiteral("MP3")));
    QVERIFY(!channelModeFromString(QStringLiteral("jointstereo")));
    QVERIFY(!folderLayoutFromString(QString()));
    // A name is looked up in its own enumeration only: "vbr" is an MP3 mode, and AAC has
    // "constrainedVBR" instead.
    QVERIFY(!aacModeFromString(QStringLiteral("vbr")));
}

// These labels are separate from the raw names: a folder layout reads "Tracks Only" here but
// "flat" as a raw name. Changing a label leaves the raw name alone.
void TestEncodingSettings::displayNames()
{
    QStringList labels;
    for (FolderLayout l : allCases<FolderLayout>())
        labels << displayName(l);
    for (ChannelMode m : allCases<ChannelMode>())
        labels << displayName(m);
    for (AACMode m : allCases<AACMode>())
        labels << displayName(m);
    QCOMPARE(labels,
             (QStringList{"Artist / Album / Tracks", "Artist / Year - Album / Tracks", "Album / Tracks", "Tracks Only",
                          "Joint Stereo", "Stereo", "Mono", "Constrained VBR", "Average Bitrate", "Constant Bitrate"}));
}

void TestEncodingSettings::normalization_data()
{
    QTest::addColumn<EncodingSettings>("input");
    QTest::addColumn<EncodingSettings>("expected");

    // The expected value starts as a copy of the input, so fields that aren't reassigned must come
    // through as they were. Here 288 drops to 256 and the rate goes to 0, but the MP3 bitrate of
    // 100, which is on neither MP3 list, stays because the format is AAC.
    EncodingSettings aac = withFormat(AudioFormat::aac);
    aac.aacBitrate = 288;
    aac.sampleRate = 22050;
    aac.mp3Bitrate = 100;
    EncodingSettings aacExpected = aac;
    aacExpected.aacBitrate = 256;
    aacExpected.sampleRate = 0;
    QTest::newRow("aac: bitrate and rate fixed, mp3 bitrate untouched") << aac << aacExpected;

    // Both levels are held within 0 to 9: -3 becomes 0 and 15 becomes 9. The next row swaps the
    // sides, so that each level is tried at both ends.
    EncodingSettings levels;
    levels.mp3VBRLevel = -3;
    levels.mp3AlgorithmQuality = 15;
    EncodingSettings levelsExpected = levels;
    levelsExpected.mp3VBRLevel = 0;
    levelsExpected.mp3AlgorithmQuality = 9;
    QTest::newRow("levels clamped low and high") << levels << levelsExpected;
    // The row above holds copies, so the same two variables can be changed for the next one.
    levels.mp3VBRLevel = 12;
    levels.mp3AlgorithmQuality = -1;
    levelsExpected.mp3VBRLevel = 9;
    levelsExpected.mp3AlgorithmQuality = 0;
    QTest::newRow("levels clamped high and low") << levels << levelsExpected;

    // The order of the two steps shows here. The rate of 11025 is replaced by 0 first, and 144 is
    // then looked up in the MPEG-1 list, which lacks it, giving 128. Choosing the list by the
    // original low rate would have kept 144.
    QTest::newRow("unknown rate becomes 0, then MPEG-1 list")
        << mp3(MP3Mode::cbr, 144, 11025) << mp3(MP3Mode::cbr, 128, 0);
    // Bitrates go down to the next listed value, not to the nearest: 150 lies closer to 160 but
    // becomes 128.
    QTest::newRow("150 at 44100") << mp3(MP3Mode::cbr, 150, 44100) << mp3(MP3Mode::cbr, 128, 44100);
    QTest::newRow("144 at 44100") << mp3(MP3Mode::cbr, 144, 44100) << mp3(MP3Mode::cbr, 128, 44100);
    QTest::newRow("500") << mp3(MP3Mode::abr, 500) << mp3(MP3Mode::abr, 320);
    // At 16000, 22050 and 24000 Hz the MPEG-2 list applies, which ends at 160 and has 144. So 320
    // falls to 160, and 150 falls to 144 instead of 128.
    QTest::newRow("320 at 22050") << mp3(MP3Mode::cbr, 320, 22050) << mp3(MP3Mode::cbr, 160, 22050);
    QTest::newRow("150 at 22050") << mp3(MP3Mode::cbr, 150, 22050) << mp3(MP3Mode::cbr, 144, 22050);
    QTest::newRow("144 at 16000 kept") << mp3(MP3Mode::cbr, 144, 16000) << mp3(MP3Mode::cbr, 144, 16000);
    // Nothing lies below the smallest entry, so values under 32, negative ones included, are
    // raised to 32.
    QTest::newRow("10") << mp3(MP3Mode::cbr, 10) << mp3(MP3Mode::cbr, 32);
    QTest::newRow("negative") << mp3(MP3Mode::cbr, -64) << mp3(MP3Mode::cbr, 32);
    QTest::newRow("192 at 24000") << mp3(MP3Mode::cbr, 192, 24000) << mp3(MP3Mode::cbr, 160, 24000);
    QTest::newRow("192 at 32000 kept") << mp3(MP3Mode::cbr, 192, 32000) << mp3(MP3Mode::cbr, 192, 32000);
    // VBR doesn't use the bitrate, yet it is still brought onto the list: 300 becomes 256. The
    // value is then valid if the mode is switched later.
    QTest::newRow("vbr bitrate checked too") << mp3(MP3Mode::vbr, 300, 48000) << mp3(MP3Mode::vbr, 256, 48000);

    // For a format other than MP3 the MP3 bitrate is left alone, even at 7, while the sample rate
    // is reset to 0.
    EncodingSettings flac = withFormat(AudioFormat::flac);
    flac.mp3Bitrate = 7;
    flac.sampleRate = 48000;
    EncodingSettings flacExpected = flac;
    flacExpected.sampleRate = 0;
    QTest::newRow("flac keeps its mp3 bitrate") << flac << flacExpected;
}

void TestEncodingSettings::normalization()
{
    QFETCH(EncodingSettings, input);
    QFETCH(EncodingSettings, expected);
    QCOMPARE(input.normalized(), expected);
}

void TestEncodingSettings::normalizationIsStable()
{
    // Every combination of awkward values normalises once and for all.
    for (AudioFormat format : allCases<AudioFormat>()) {
        // Mixes rates that have their own MP3 list, rates that are replaced and the CD's 44100.
        // With the bitrates below this gives 81 inputs for each format.
        for (qint64 rate : {0, 8000, 16000, 22050, 24000, 32000, 44100, 48000, 96000}) {
            // Chosen around the edges of the lists: under the minimum, just past an entry (33,
            // 161), on the entry only MPEG-2 has (144), between entries (150) and over the
            // maximum.
            for (qint64 bitrate : {-1, 0, 31, 33, 144, 150, 161, 320, 1000}) {
                EncodingSettings s = withFormat(format);
                s.sampleRate = rate;
                s.mp3Bitrate = bitrate;
                s.aacBitrate = bitrate;
                const EncodingSettings once = s.normalized();
                QCOMPARE(once.normalized(), once);
                // Checked outside the format branch: the AAC bitrate is corrected for all formats,
                // unlike the MP3 bitrate.
                QVERIFY(EncodingSettings::aacBitrates().contains(once.aacBitrate));
                if (format == AudioFormat::mp3) {
                    // Uses the rate after normalization, not the input rate, since that is the one
                    // the bitrate has to fit.
                    const bool low = once.sampleRate == 16000 || once.sampleRate == 22050 || once.sampleRate == 24000;
                    const auto &list = low ? EncodingSettings::mpeg2Bitrates() : EncodingSettings::mpeg1Bitrates();
                    QVERIFY(list.contains(once.mp3Bitrate));
                } else {
                    QCOMPARE(once.sampleRate, 0);
                }
            }
        }
    }
}

// Expected rates in kbps. VBR takes an average figure from the level, CBR, ABR and AAC give their
// set bitrate, and the lossless formats share one fixed estimate.
void TestEncodingSettings::estimate_data()
{
    QTest::addColumn<EncodingSettings>("settings");
    QTest::addColumn<qint64>("expected");
    EncodingSettings v0mono;
    v0mono.channelMode = ChannelMode::mono;
    QTest::newRow("V0") << EncodingSettings{} << qint64(245);
    // Mono counts as three fifths of the VBR figure: 245 × 0.6 = 147, and for V9 65 × 0.6 = 39.
    QTest::newRow("V0 mono") << v0mono << qint64(147);
    EncodingSettings v9mono = v0mono;
    v9mono.mp3VBRLevel = 9;
    QTest::newRow("V9 mono") << v9mono << qint64(39);
    EncodingSettings v2;
    v2.mp3VBRLevel = 2;
    QTest::newRow("V2") << v2 << qint64(190);
    // The estimate is asked for without normalizing first, so it has to limit the level itself: 40
    // is treated as V9, which gives 65.
    EncodingSettings outOfRange;
    outOfRange.mp3VBRLevel = 40;
    QTest::newRow("level clamped") << outOfRange << qint64(65);
    // With a constant bitrate the channel count makes no difference, so mono must not be scaled
    // here.
    EncodingSettings cbrMono = mp3(MP3Mode::cbr, 128);
    cbrMono.channelMode = ChannelMode::mono;
    QTest::newRow("CBR 128 mono") << cbrMono << qint64(128);
    QTest::newRow("ABR 192") << mp3(MP3Mode::abr, 192) << qint64(192);
    EncodingSettings aac = withFormat(AudioFormat::aac);
    aac.aacBitrate = 160;
    QTest::newRow("AAC 160") << aac << qint64(160);
    // Sets mono and CBR on purpose: neither may affect the lossless estimate.
    EncodingSettings flac = withFormat(AudioFormat::flac);
    flac.channelMode = ChannelMode::mono;
    flac.mp3Mode = MP3Mode::cbr;
    QTest::newRow("FLAC") << flac << qint64(900);
    QTest::newRow("ALAC") << withFormat(AudioFormat::alac) << qint64(900);
}

void TestEncodingSettings::estimate()
{
    QFETCH(EncodingSettings, settings);
    QTEST(settings.estimatedKilobitsPerSecond(), "expected");
}

void TestEncodingSettings::summary_data()
{
    QTest::addColumn<EncodingSettings>("settings");
    QTest::addColumn<QString>("expected");
    // Carries a bitrate of 128 that must not appear in the text, because VBR is described by its
    // level.
    EncodingSettings v3 = mp3(MP3Mode::vbr, 128);
    v3.mp3VBRLevel = 3;
    QTest::newRow("vbr ignores the bitrate") << v3 << "MP3 · VBR V3";
    QTest::newRow("default") << EncodingSettings{} << "MP3 · VBR V0";
    QTest::newRow("cbr") << mp3(MP3Mode::cbr, 320) << "MP3 · 320 kbps";
    QTest::newRow("abr") << mp3(MP3Mode::abr, 192) << "MP3 · ABR 192 kbps";
    EncodingSettings aac = withFormat(AudioFormat::aac);
    aac.aacBitrate = 128;
    QTest::newRow("aac") << aac << "AAC · 128 kbps";
    QTest::newRow("alac") << withFormat(AudioFormat::alac) << "Apple Lossless";
    QTest::newRow("flac") << withFormat(AudioFormat::flac) << "FLAC";
}

void TestEncodingSettings::summary()
{
    QFETCH(EncodingSettings, settings);
    QTEST(settings.summary(), "expected");
}

// All fields but the sample rate get a value other than the default, so one that is lost or
// swapped on the way shows up in the comparison.
void TestEncodingSettings::jsonRoundTrip()
{
    EncodingSettings s;
    s.format = AudioFormat::aac;
    s.mp3Mode = MP3Mode::abr;
    s.mp3Bitrate = 192;
    s.mp3VBRLevel = 4;
    s.mp3AlgorithmQuality = 7;
    s.channelMode = ChannelMode::mono;
    s.aacMode = AACMode::constantBitrate;
    s.aacBitrate = 128;
    s.sampleRate = 0;
    const QJsonObject json = s.toJson();
    // One key for each of the nine fields. A new field has to be added here and given a value
    // above, or its round trip goes untested.
    QCOMPARE(json.keys().size(), 9);
    QCOMPARE(json.value(QStringLiteral("channelMode")).toString(), QStringLiteral("mono"));
    QCOMPARE(json.value(QStringLiteral("mp3Bitrate")).toInteger(), 192);
    QVERIFY(EncodingSettings::fromJson(json) == s);
    // Through text as well, the way the preferences store it.
    const QJsonObject reread = QJsonDocument::fromJson(QJsonDocument(json).toJson()).object();
    QVERIFY(EncodingSettings::fromJson(reread) == s);
}

// Each row spoils a single key of an otherwise valid object. Reading must then fail as a whole
// rather than fill in a default.
void TestEncodingSettings::unreadableJson_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value"); // undefined: the key is removed
    QTest::newRow("missing sampleRate") << "sampleRate" << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("missing format") << "format" << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("unknown format") << "format" << QJsonValue(QStringLiteral("ogg"));
    QTest::newRow("format in other case") << "format" << QJsonValue(QStringLiteral("MP3"));
    QTest::newRow("unknown aac mode") << "aacMode" << QJsonValue(QStringLiteral("vbr"));
    // Types aren't converted: "320" as text is refused although it reads as a number, and 128.5 is
    // refused rather than rounded.
    QTest::newRow("bitrate as text") << "mp3Bitrate" << QJsonValue(QStringLiteral("320"));
    QTest::newRow("fractional bitrate") << "aacBitrate" << QJsonValue(128.5);
    QTest::newRow("null level") << "mp3VBRLevel" << QJsonValue(QJsonValue::Null);
    QTest::newRow("enumeration as number") << "channelMode" << QJsonValue(0);
}

void TestEncodingSettings::unreadableJson()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QJsonObject json = EncodingSettings{}.toJson();
    if (value.isUndefined())
        json.remove(key);
    else
        json.insert(key, value);
    QVERIFY(!EncodingSettings::fromJson(json));
}

void TestEncodingSettings::presets()
{
    const QList<EncodingPreset> &all = EncodingPreset::all();
    QStringList names;
    QStringList details;
    QStringList summaries;
    for (const EncodingPreset &p : all) {
        names << p.name;
        details << p.detail;
        summaries << p.settings.summary();
        // A preset must already be normalized. Otherwise normalizing the chosen settings would
        // change them, and they would no longer equal the preset.
        QCOMPARE(p.settings.normalized(), p.settings);
    }
    QCOMPARE(names,
             (QStringList{"MP3 Best Quality", "MP3 High Quality", "MP3 320 kbps", "MP3 Compact", "AAC High Quality",
                          "Apple Lossless", "FLAC"}));
    QCOMPARE(details,
             (QStringList{"VBR V0, ~245 kbps", "VBR V2, ~190 kbps", "CBR 320 kbps", "CBR 128 kbps", "256 kbps",
                          "Bit-perfect", "Bit-perfect"}));
    QCOMPARE(summaries,
             (QStringList{"MP3 · VBR V0", "MP3 · VBR V2", "MP3 · 320 kbps", "MP3 · 128 kbps", "AAC · 256 kbps",
                          "Apple Lossless", "FLAC"}));
    // The first preset is the default value, so fresh settings match it.
    QCOMPARE(all.first().settings, EncodingSettings{});
    // Only the named fields differ from the default value.
    EncodingSettings compact;
    compact.mp3Mode = MP3Mode::cbr;
    compact.mp3Bitrate = 128;
    QCOMPARE(all[3].settings, compact);
    QCOMPARE(all[5].settings, withFormat(AudioFormat::alac));
    // The same list object comes back on a second call, so references into it stay usable.
    QCOMPARE(&EncodingPreset::all(), &all);
    // The first preset equals the default, so three values make a set of two. This needs a hash
    // that agrees with operator==: equal settings must hash alike.
    QCOMPARE(QSet<EncodingSettings>({all[0].settings, all[1].settings, EncodingSettings{}}).size(), 2);
}

// Normalization picks from these bitrate lists. The MPEG-2 one has 144 and stops at 160, the
// MPEG-1 one lacks 144 and goes on to 320.
void TestEncodingSettings::choiceLists()
{
    QCOMPARE(EncodingSettings::mpeg1Bitrates(),
             (QList<qint64>{32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}));
    QCOMPARE(EncodingSettings::mpeg2Bitrates(), (QList<qint64>{32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}));
    const auto &choices = EncodingSettings::algorithmQualityChoices();
    QCOMPARE(
        choices,
        (QList<EncodingSettings::QualityChoice>{{0, "Best (slowest)"}, {2, "High"}, {5, "Standard"}, {7, "Fast"}}));
}

void TestEncodingSettings::sampleRateLabel_data()
{
    QTest::addColumn<qint64>("rate");
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("expected");
    // Locales are passed in explicitly, so the labels don't depend on the machine running the
    // test.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    QTest::newRow("same as CD") << qint64(0) << english << "Same as CD";
    QTest::newRow("48000") << qint64(48000) << english << "48 kHz";
    QTest::newRow("44100") << qint64(44100) << english << "44.1 kHz";
    // Needs two decimals, where 44100 needs one and 48000 none: digits are kept as required and
    // trailing zeros dropped.
    QTest::newRow("22050") << qint64(22050) << english << "22.05 kHz";
    QTest::newRow("16000") << qint64(16000) << english << "16 kHz";
    QTest::newRow("44100, decimal comma") << qint64(44100) << german << "44,1 kHz";
}

void TestEncodingSettings::sampleRateLabel()
{
    QFETCH(qint64, rate);
    QFETCH(QLocale, locale);
    QTEST(ripwell::sampleRateLabel(rate, locale), "expected");
}

// Runs without a GUI application, so no display is needed. The moc output is included after the
// class because Q_OBJECT is used in a source file rather than a header.
QTEST_GUILESS_MAIN(TestEncodingSettings)
#include "tst_encodingsettings.moc"
