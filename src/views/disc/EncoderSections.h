#pragma once

#include "engine/EncodingSettings.h"
#include "views/disc/OptionsSection.h"

#include <QList>
#include <QString>

#include <functional>

class QButtonGroup;
class QComboBox;
class QLabel;
class QSlider;

namespace ripwell {

// A two-way binding to the stored encoding settings: reading gives the current value, writing
// stores a whole changed value (the store normalises it, and the sections then read it back).
struct EncodingBinding {
    std::function<EncodingSettings()> get;
    std::function<void(const EncodingSettings &)> set;
};

// "%1 kbps" with a plain integer (no digit grouping).
QString kbpsText(qint64 kbps);

// The MP3 quality section: mode, bitrate or VBR quality, sample rate, channels, encoder effort.
// Every control writes the whole settings value with one field changed; refresh() redraws the
// controls from the stored value without writing anything back.
class MP3Section : public OptionsSection {
    Q_OBJECT

public:
    explicit MP3Section(EncodingBinding settings, QWidget *parent = nullptr);

    void refresh();

    // The output sample rates offered, in menu order (0 = as on the CD).
    static const QList<qint64> &sampleRateChoices();
    // The bitrates offered for the settings' sample rate: the MPEG-2 list below 32 kHz, else the
    // MPEG-1 list.
    static const QList<qint64> &bitrateChoices(const EncodingSettings &settings);
    // "Bitrate" for CBR, "Average Bitrate" for ABR.
    static QString bitrateLabel(MP3Mode mode);
    // "V0 · ≈ 245 kbps": the VBR level and the bitrate the size estimate uses.
    static QString qualityText(const EncodingSettings &settings);
    // The slider runs the other way round from the level: its right end is level 0.
    static int sliderPosition(qint64 vbrLevel);
    // The level for a slider position: the position taken to the nearest whole number (halves
    // away from zero), kept within the slider's range.
    static qint64 levelForSliderPosition(double position);

private:
    void write(const std::function<void(EncodingSettings &)> &change);

    EncodingBinding m_settings;
    QButtonGroup *m_mode;
    QLabel *m_bitrateLabel;
    QComboBox *m_bitrate;
    QWidget *m_qualityRow;
    QLabel *m_qualityValue;
    QSlider *m_quality;
    QComboBox *m_sampleRate;
    QComboBox *m_channels;
    QComboBox *m_effort;
};

// The AAC quality section: mode and bitrate.
class AACSection : public OptionsSection {
    Q_OBJECT

public:
    explicit AACSection(EncodingBinding settings, QWidget *parent = nullptr);

    void refresh();

private:
    EncodingBinding m_settings;
    QComboBox *m_mode;
    QComboBox *m_bitrate;
};

} // namespace ripwell
