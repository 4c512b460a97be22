#pragma once

#include <QJsonObject>
#include <QList>
#include <QLocale>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace ripwell {

// Output format: MP3 through LAME; AAC, Apple Lossless and FLAC through the system's encoders.
enum class AudioFormat { mp3, aac, alac, flac };
// MP3 bitrate mode: variable (quality level), constant, average.
enum class MP3Mode { vbr, cbr, abr };
enum class ChannelMode { jointStereo, stereo, mono };
enum class AACMode { constrainedVBR, averageBitrate, constantBitrate };
// How album folders are named inside the library.
enum class FolderLayout { artistAlbum, artistYearAlbum, album, flat };

// Raw values are the case names; building from an unknown (or differently cased) string gives none.
QString toString(AudioFormat value);
QString toString(MP3Mode value);
QString toString(ChannelMode value);
QString toString(AACMode value);
QString toString(FolderLayout value);
std::optional<AudioFormat> audioFormatFromString(const QString &raw);
std::optional<MP3Mode> mp3ModeFromString(const QString &raw);
std::optional<ChannelMode> channelModeFromString(const QString &raw);
std::optional<AACMode> aacModeFromString(const QString &raw);
std::optional<FolderLayout> folderLayoutFromString(const QString &raw);

// Every case of an enumeration, in declaration order: allCases<FolderLayout>().
template <typename E>
const QList<E> &allCases();
template <>
const QList<AudioFormat> &allCases<AudioFormat>();
template <>
const QList<MP3Mode> &allCases<MP3Mode>();
template <>
const QList<ChannelMode> &allCases<ChannelMode>();
template <>
const QList<AACMode> &allCases<AACMode>();
template <>
const QList<FolderLayout> &allCases<FolderLayout>();

// Localized labels of the choices the user picks from.
QString displayName(FolderLayout value);
QString displayName(ChannelMode value);
QString displayName(AACMode value);

inline size_t qHash(AudioFormat v, size_t seed = 0) noexcept
{
    return ::qHash(int(v), seed);
}
inline size_t qHash(MP3Mode v, size_t seed = 0) noexcept
{
    return ::qHash(int(v), seed);
}
inline size_t qHash(ChannelMode v, size_t seed = 0) noexcept
{
    return ::qHash(int(v), seed);
}
inline size_t qHash(AACMode v, size_t seed = 0) noexcept
{
    return ::qHash(int(v), seed);
}
inline size_t qHash(FolderLayout v, size_t seed = 0) noexcept
{
    return ::qHash(int(v), seed);
}

// How ripped tracks are encoded. The member initialisers are the default value (the settings of
// the "MP3 Best Quality" preset).
struct EncodingSettings {
    AudioFormat format = AudioFormat::mp3;
    MP3Mode mp3Mode = MP3Mode::vbr;
    qint64 mp3Bitrate = 320;        // kbit/s; cbr bitrate, abr mean; ignored for vbr
    qint64 mp3VBRLevel = 0;         // 0 (V0, best) … 9
    qint64 mp3AlgorithmQuality = 2; // 0 (best, slowest) … 9
    ChannelMode channelMode = ChannelMode::jointStereo;
    AACMode aacMode = AACMode::constrainedVBR;
    qint64 aacBitrate = 256; // kbit/s
    qint64 sampleRate = 0;   // Hz; 0 = as on the CD (no resampling)

    bool operator==(const EncodingSettings &) const = default;

    // The copy kept inside what the encoders accept; normalising twice changes nothing more.
    EncodingSettings normalized() const;
    // The bitrate from which the size of a rip is predicted.
    qint64 estimatedKilobitsPerSecond() const;
    // One line describing the settings (data, not localized).
    QString summary() const;

    // The stored form: one object with the nine field names as keys. Reading needs all nine keys
    // and known enumeration strings; otherwise the whole value is unreadable (none).
    QJsonObject toJson() const;
    static std::optional<EncodingSettings> fromJson(const QJsonObject &object);

    struct QualityChoice {
        qint64 value;
        QString label;
        bool operator==(const QualityChoice &) const = default;
    };

    static const QList<qint64> &mpeg1Bitrates(); // 14 values, 32 … 320
    static const QList<qint64> &mpeg2Bitrates(); // 11 values, 32 … 160 (low sample rates)
    static const QList<qint64> &aacBitrates();   // the AAC bitrates normalisation keeps
    static const QList<qint64> &sampleRates();   // the sample rates normalisation keeps (0 first)
    static const QList<QualityChoice> &algorithmQualityChoices();
};

size_t qHash(const EncodingSettings &settings, size_t seed = 0) noexcept;

// A named, described settings value; identified by its name.
struct EncodingPreset {
    QString name;
    QString detail;
    EncodingSettings settings;

    bool operator==(const EncodingPreset &) const = default;
    const QString &id() const { return name; }

    // The seven built-in presets, built once on first use.
    static const QList<EncodingPreset> &all();
};

// "Same as CD" for 0, else the rate in kHz with up to two fraction digits in the given locale.
QString sampleRateLabel(qint64 hertz, const QLocale &locale = QLocale());

} // namespace ripwell
