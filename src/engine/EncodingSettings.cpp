/*
 * Converts encoder choices between enumerators, raw strings, JSON, labels and hashes, and brings
 * them into the ranges the rest of the code works with. The name tables are the common base: an
 * enumerator is an index into its table, so writing, parsing and listing cases all depend on the
 * same order. Stored settings come back through fromJson(), which checks presence and type but not
 * ranges, so normalized() has to follow where the values must be usable. The lists are built on
 * first use and handed out by reference.
 */
#include "engine/EncodingSettings.h"

#include "platform/RipwellText.h"

#include <QCoreApplication>
#include <QHashFunctions>
#include <QJsonValue>

#include <algorithm>
#include <array>
#include <cmath>

namespace ripwell {

namespace {

// One table per enumeration: the raw values in declaration order.
template <typename E, std::size_t N>
std::optional<E> fromRaw(const std::array<const char *, N> &names, const QString &raw)
{
    // The index of the match becomes the enumerator: "abr" sits at index 2 of its table and so
    // gives MP3Mode::abr. The cast holds only while table and enumeration share one order.
    for (std::size_t i = 0; i < N; ++i) {
        if (raw == QLatin1String(names[i]))
            return static_cast<E>(i);
    }
    return std::nullopt;
}

// Counts from 0 to N - 1, with N taken from the name table, so the enumerators must stay
// contiguous and start at 0.
template <typename E, std::size_t N>
QList<E> casesOf()
{
    QList<E> cases;
    for (std::size_t i = 0; i < N; ++i)
        cases.append(static_cast<E>(i));
    return cases;
}

// A new enumerator needs its name at the same position here and a larger array size. These strings
// are also the stored JSON values, so renaming one makes settings saved under the old name
// unreadable.
constexpr std::array<const char *, 4> kAudioFormatNames{"mp3", "aac", "alac", "flac"};
constexpr std::array<const char *, 3> kMP3ModeNames{"vbr", "cbr", "abr"};
constexpr std::array<const char *, 3> kChannelModeNames{"jointStereo", "stereo", "mono"};
constexpr std::array<const char *, 3> kAACModeNames{"constrainedVBR", "averageBitrate", "constantBitrate"};
constexpr std::array<const char *, 4> kFolderLayoutNames{"artistAlbum", "artistYearAlbum", "album", "flat"};

// Average bitrates of LAME's VBR levels V0 … V9.
constexpr std::array<qint64, 10> kVBRLevelKilobits{245, 225, 190, 175, 165, 130, 115, 100, 85, 65};
// Bitrate of the lossless formats used for size predictions.
constexpr qint64 kLosslessKilobits = 900;
// Has to be a member of aacBitrates(); otherwise normalising a second time would not recognise its
// own result.
constexpr qint64 kDefaultAACBitrate = 256;
// The first entry of both MP3 bitrate lists, used when a requested bitrate lies below all of them.
constexpr qint64 kLowestMP3Bitrate = 32;

// Picks the bitrate list in normalized(). 0 and the rates from 32000 up count as not low.
bool isLowSampleRate(qint64 rate)
{
    return rate == 16000 || rate == 22050 || rate == 24000;
}

} // namespace

// The table is indexed without a bounds check, here and in the overloads below, so the value must
// be a declared enumerator.
QString toString(AudioFormat value)
{
    return QLatin1String(kAudioFormatNames[std::size_t(value)]);
}
QString toString(MP3Mode value)
{
    return QLatin1String(kMP3ModeNames[std::size_t(value)]);
}
QString toString(ChannelMode value)
{
    return QLatin1String(kChannelModeNames[std::size_t(value)]);
}
QString toString(AACMode value)
{
    return QLatin1String(kAACModeNames[std::size_t(value)]);
}
QString toString(FolderLayout value)
{
    return QLatin1String(kFolderLayoutNames[std::size_t(value)]);
}

std::optional<AudioFormat> audioFormatFromString(const QString &raw)
{
    return fromRaw<AudioFormat>(kAudioFormatNames, raw);
}
std::optional<MP3Mode> mp3ModeFromString(const QString &raw)
{
    return fromRaw<MP3Mode>(kMP3ModeNames, raw);
}
std::optional<ChannelMode> channelModeFromString(const QString &raw)
{
    return fromRaw<ChannelMode>(kChannelModeNames, raw);
}
std::optional<AACMode> aacModeFromString(const QString &raw)
{
    return fromRaw<AACMode>(kAACModeNames, raw);
}
std::optional<FolderLayout> folderLayoutFromString(const QString &raw)
{
    return fromRaw<FolderLayout>(kFolderLayoutNames, raw);
}

template <>
const QList<AudioFormat> &allCases<AudioFormat>()
{
    // A function-local static is initialised once, even with several threads calling, and the
    // returned reference stays valid until the program ends.
    static const QList<AudioFormat> cases = casesOf<AudioFormat, kAudioFormatNames.size()>();
    return cases;
}
template <>
const QList<MP3Mode> &allCases<MP3Mode>()
{
    static const QList<MP3Mode> cases = casesOf<MP3Mode, kMP3ModeNames.size()>();
    return cases;
}
template <>
const QList<ChannelMode> &allCases<ChannelMode>()
{
    static const QList<ChannelMode> cases = casesOf<ChannelMode, kChannelModeNames.size()>();
    return cases;
}
template <>
const QList<AACMode> &allCases<AACMode>()
{
    static const QList<AACMode> cases = casesOf<AACMode, kAACModeNames.size()>();
    return cases;
}
template <>
const QList<FolderLayout> &allCases<FolderLayout>()
{
    static const QList<FolderLayout> cases = casesOf<FolderLayout, kFolderLayoutNames.size()>();
    return cases;
}

QString displayName(FolderLayout value)
{
    // There is no default label, so a compiler can warn when a new enumerator is left out. The
    // empty string after the switch is reached only by a value outside the enumeration.
    switch (value) {
    case FolderLayout::artistAlbum:
        return RipwellText::tr("Artist / Album / Tracks");
    case FolderLayout::artistYearAlbum:
        return RipwellText::tr("Artist / Year - Album / Tracks");
    case FolderLayout::album:
        return RipwellText::tr("Album / Tracks");
    case FolderLayout::flat:
        return RipwellText::tr("Tracks Only");
    }
    return {};
}

QString displayName(ChannelMode value)
{
    switch (value) {
    case ChannelMode::jointStereo:
        return RipwellText::tr("Joint Stereo");
    case ChannelMode::stereo:
        return RipwellText::tr("Stereo");
    case ChannelMode::mono:
        return RipwellText::tr("Mono");
    }
    return {};
}

QString displayName(AACMode value)
{
    switch (value) {
    case AACMode::constrainedVBR:
        return RipwellText::tr("Constrained VBR");
    case AACMode::averageBitrate:
        return RipwellText::tr("Average Bitrate");
    case AACMode::constantBitrate:
        return RipwellText::tr("Constant Bitrate");
    }
    return {};
}

const QList<qint64> &EncodingSettings::mpeg1Bitrates()
{
    // Must stay in ascending order: normalized() takes the last entry below the requested bitrate
    // as the nearest lower one.
    static const QList<qint64> list{32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    return list;
}

const QList<qint64> &EncodingSettings::mpeg2Bitrates()
{
    // Ascending for the same reason. It isn't a subset of the MPEG-1 list: 144 appears only here,
    // so 144 at 44100 Hz is normalised to 128.
    static const QList<qint64> list{32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    return list;
}

const QList<qint64> &EncodingSettings::aacBitrates()
{
    // A bitrate missing from this list is replaced by the default and not by its neighbour: 200
    // becomes 256, not 192.
    static const QList<qint64> list{96, 128, 160, 192, 224, 256, 320};
    return list;
}

const QList<qint64> &EncodingSettings::sampleRates()
{
    static const QList<qint64> list{0, 16000, 22050, 24000, 32000, 44100, 48000};
    return list;
}

const QList<EncodingSettings::QualityChoice> &EncodingSettings::algorithmQualityChoices()
{
    // These are four points on the 0 to 9 scale. normalized() also keeps the values between them,
    // so a setting of 3 is valid yet matches no entry here. The labels keep the language in force
    // at the first call.
    static const QList<QualityChoice> choices{
        {0, RipwellText::tr("Best (slowest)")},
        {2, RipwellText::tr("High")},
        {5, RipwellText::tr("Standard")},
        {7, RipwellText::tr("Fast")},
    };
    return choices;
}

EncodingSettings EncodingSettings::normalized() const
{
    // Works on a copy and leaves the original alone. The sample rate is settled before the MP3
    // bitrate because it decides which bitrate list applies.
    EncodingSettings s = *this;
    s.mp3VBRLevel = std::clamp<qint64>(s.mp3VBRLevel, 0, 9);
    s.mp3AlgorithmQuality = std::clamp<qint64>(s.mp3AlgorithmQuality, 0, 9);
    if (!sampleRates().contains(s.sampleRate))
        s.sampleRate = 0;
    if (!aacBitrates().contains(s.aacBitrate))
        s.aacBitrate = kDefaultAACBitrate;
    // Resampling is an MP3 option only, so other formats return to the CD's rate. They also leave
    // before the MP3 bitrate check, so an unlisted mp3Bitrate survives until the settings are
    // normalised as MP3.
    if (s.format != AudioFormat::mp3) {
        s.sampleRate = 0;
        return s;
    }
    const QList<qint64> &list = isLowSampleRate(s.sampleRate) ? mpeg2Bitrates() : mpeg1Bitrates();
    if (!list.contains(s.mp3Bitrate)) {
        // Rounds down to the next listed bitrate. At 22050 Hz, 320 isn't listed and the loop ends
        // on 160; at 44100 Hz, 200 ends on 192; 20 has nothing below it and stays at 32.
        qint64 chosen = kLowestMP3Bitrate;
        for (qint64 rate : list) {
            if (rate < s.mp3Bitrate)
                chosen = rate;
        }
        s.mp3Bitrate = chosen;
    }
    return s;
}

qint64 EncodingSettings::estimatedKilobitsPerSecond() const
{
    // Lossless formats use one fixed figure, since their real bitrate depends on the music. AAC
    // and the cbr and abr modes of MP3 use the configured bitrate, whatever the channel mode.
    switch (format) {
    case AudioFormat::alac:
    case AudioFormat::flac:
        return kLosslessKilobits;
    case AudioFormat::aac:
        return aacBitrate;
    case AudioFormat::mp3:
        break;
    }
    if (mp3Mode != MP3Mode::vbr)
        return mp3Bitrate;
    // Clamped here as well, because the method can be called on settings that were never
    // normalised and the level is used as an array index.
    const qint64 level = kVBRLevelKilobits[std::size_t(std::clamp<qint64>(mp3VBRLevel, 0, 9))];
    // Mono is reckoned at 60 percent of the table value: V0 gives 245 * 6 / 10 = 147. The
    // multiplication must come first, as 6 / 10 alone is 0 in integer arithmetic.
    return channelMode == ChannelMode::mono ? level * 6 / 10 : level;
}

QString EncodingSettings::summary() const
{
    // Shows the stored numbers without normalising them. Channel mode, AAC mode and sample rate
    // are left out, so different settings can have the same summary; compare with operator==
    // instead.
    switch (format) {
    case AudioFormat::mp3:
        switch (mp3Mode) {
        case MP3Mode::vbr:
            return QStringLiteral("MP3 · VBR V%1").arg(mp3VBRLevel);
        case MP3Mode::cbr:
            return QStringLiteral("MP3 · %1 kbps").arg(mp3Bitrate);
        case MP3Mode::abr:
            return QStringLiteral("MP3 · ABR %1 kbps").arg(mp3Bitrate);
        }
        break;
    case AudioFormat::aac:
        return QStringLiteral("AAC · %1 kbps").arg(aacBitrate);
    case AudioFormat::alac:
        return QStringLiteral("Apple Lossless");
    case AudioFormat::flac:
        return QStringLiteral("FLAC");
    }
    return {};
}

QJsonObject EncodingSettings::toJson() const
{
    // Fields that the current format doesn't use are written too: fromJson() requires them, and
    // the user's MP3 choices survive while another format is selected.
    return QJsonObject{
        {QStringLiteral("format"), toString(format)},
        {QStringLiteral("mp3Mode"), toString(mp3Mode)},
        {QStringLiteral("mp3Bitrate"), mp3Bitrate},
        {QStringLiteral("mp3VBRLevel"), mp3VBRLevel},
        {QStringLiteral("mp3AlgorithmQuality"), mp3AlgorithmQuality},
        {QStringLiteral("channelMode"), toString(channelMode)},
        {QStringLiteral("aacMode"), toString(aacMode)},
        {QStringLiteral("aacBitrate"), aacBitrate},
        {QStringLiteral("sampleRate"), sampleRate},
    };
}

namespace {

// A missing key yields an undefined value, which fails the same test as a wrong type. 320 is
// accepted, while the string "320" is not.
std::optional<qint64> integerField(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // Only whole numbers in the 64-bit range are integers; 3.5 or 1e300 make the value unreadable.
    if (d != std::floor(d) || d < -9.2e18 || d > 9.2e18)
        return std::nullopt;
    // The limits above lie just inside the 64-bit range (about 9.22e18), which keeps this
    // conversion defined. NaN is already gone, since it never equals its own floor.
    return qint64(d);
}

// E is deduced from the parser passed in. A missing key, a value that isn't a string and an
// unknown name all end as none.
template <typename E>
std::optional<E> enumField(const QJsonObject &object, const char *key, std::optional<E> (*parse)(const QString &))
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    return parse(value.toString());
}

} // namespace

// Keys other than the nine are ignored. Numbers are taken as they are: an mp3Bitrate of 999 is
// read successfully and becomes 320 only in normalized().
std::optional<EncodingSettings> EncodingSettings::fromJson(const QJsonObject &object)
{
    const auto format = enumField(object, "format", &audioFormatFromString);
    const auto mp3Mode = enumField(object, "mp3Mode", &mp3ModeFromString);
    const auto mp3Bitrate = integerField(object, "mp3Bitrate");
    const auto mp3VBRLevel = integerField(object, "mp3VBRLevel");
    const auto mp3AlgorithmQuality = integerField(object, "mp3AlgorithmQuality");
    const auto channelMode = enumField(object, "channelMode", &channelModeFromString);
    const auto aacMode = enumField(object, "aacMode", &aacModeFromString);
    const auto aacBitrate = integerField(object, "aacBitrate");
    const auto sampleRate = integerField(object, "sampleRate");
    // Tests whether each optional holds a value, not the value itself, so a stored VBR level or
    // sample rate of 0 counts as present.
    if (!format || !mp3Mode || !mp3Bitrate || !mp3VBRLevel || !mp3AlgorithmQuality || !channelMode || !aacMode
        || !aacBitrate || !sampleRate)
        return std::nullopt;
    EncodingSettings s;
    s.format = *format;
    s.mp3Mode = *mp3Mode;
    s.mp3Bitrate = *mp3Bitrate;
    s.mp3VBRLevel = *mp3VBRLevel;
    s.mp3AlgorithmQuality = *mp3AlgorithmQuality;
    s.channelMode = *channelMode;
    s.aacMode = *aacMode;
    s.aacBitrate = *aacBitrate;
    s.sampleRate = *sampleRate;
    return s;
}

// Mixes in the same nine fields that operator== compares, so equal settings get equal hashes. A
// field excluded from equality must not be added here.
size_t qHash(const EncodingSettings &s, size_t seed) noexcept
{
    return qHashMulti(seed, int(s.format), int(s.mp3Mode), s.mp3Bitrate, s.mp3VBRLevel, s.mp3AlgorithmQuality,
                      int(s.channelMode), int(s.aacMode), s.aacBitrate, s.sampleRate);
}

const QList<EncodingPreset> &EncodingPreset::all()
{
    // Each preset starts from the default settings and changes only what differs. The 320 kbps
    // preset therefore takes its bitrate from the member initialiser, as the AAC preset does with
    // 256; changing those defaults changes the presets but not their descriptions.
    static const QList<EncodingPreset> presets = [] {
        auto with = [](auto change) {
            EncodingSettings s;
            change(s);
            return s;
        };
        return QList<EncodingPreset>{
            {RipwellText::tr("MP3 Best Quality"), QStringLiteral("VBR V0, ~245 kbps"), EncodingSettings{}},
            {RipwellText::tr("MP3 High Quality"), QStringLiteral("VBR V2, ~190 kbps"),
             with([](EncodingSettings &s) { s.mp3VBRLevel = 2; })},
            {RipwellText::tr("MP3 320 kbps"), QStringLiteral("CBR 320 kbps"),
             with([](EncodingSettings &s) { s.mp3Mode = MP3Mode::cbr; })},
            {RipwellText::tr("MP3 Compact"), QStringLiteral("CBR 128 kbps"), with([](EncodingSettings &s) {
                 s.mp3Mode = MP3Mode::cbr;
                 s.mp3Bitrate = 128;
             })},
            {RipwellText::tr("AAC High Quality"), QStringLiteral("256 kbps"),
             with([](EncodingSettings &s) { s.format = AudioFormat::aac; })},
            {RipwellText::tr("Apple Lossless"), RipwellText::tr("Bit-perfect"),
             with([](EncodingSettings &s) { s.format = AudioFormat::alac; })},
            {RipwellText::tr("FLAC"), RipwellText::tr("Bit-perfect"),
             with([](EncodingSettings &s) { s.format = AudioFormat::flac; })},
        };
    }();
    return presets;
}

QString sampleRateLabel(qint64 hertz, const QLocale &locale)
{
    if (hertz == 0)
        return RipwellText::tr("Same as CD");
    // Up to two fraction digits, trailing zeros dropped: 44.1, 22.05, 48.
    QString number = locale.toString(double(hertz) / 1000.0, 'f', 2);
    const QString decimal = locale.decimalPoint();
    // Zeros are removed only when there is a fraction, and the separator stops the loop, so
    // whole-number digits are never lost. 44100 goes from 44.10 to 44.1, and 48000 from 48.00 to
    // 48 once the separator is dropped too. Chopping by size() allows for zero digits longer than
    // one UTF-16 unit.
    if (number.contains(decimal)) {
        while (number.endsWith(locale.zeroDigit()))
            number.chop(locale.zeroDigit().size());
        if (number.endsWith(decimal))
            number.chop(decimal.size());
    }
    return number + QStringLiteral(" kHz");
}

} // namespace ripwell
