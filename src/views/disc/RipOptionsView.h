#pragma once

#include "engine/AudioDisc.h"
#include "engine/EncodingSettings.h"

#include <QSet>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QScrollArea;

namespace ripwell {

class AACSection;
class ElidedLinkButton;
class MP3Section;
class OptionsSection;
class Preferences;
class RipSession;

// The rip options panel: how the next rip is encoded, tagged and filed, whether its reads are
// verified, and how much room the chosen tracks will take against the free space where they go.
// Every control shows a preference and writes a change straight back; the only state of its own
// is the last reading of the free space. The whole panel is disabled while a rip runs.
class RipOptionsView : public QWidget {
    Q_OBJECT

public:
    // Reads the free space at a folder (blocking; run off the main thread).
    using CapacityReader = std::function<std::optional<qint64>(const QUrl &folder)>;

    RipOptionsView(Preferences &preferences, RipSession &rip, QWidget *parent = nullptr);
    ~RipOptionsView() override;

    // The loaded disc and the tracks that will be ripped; the "Estimate" section shows only with
    // a disc.
    void setDisc(const std::optional<AudioDisc> &disc);
    void setIncludedTracks(const QSet<qint64> &tracks);

    // The last free-space reading; none before the first one is back, or when it failed.
    std::optional<qint64> availableBytes() const { return m_availableBytes; }
    // Reads the free space at the library folder again; an earlier reading still under way is
    // abandoned. Runs when the panel is shown and whenever the library folder changes.
    void refreshAvailableBytes();
    // Replaces the free-space query (tests).
    void setCapacityReader(CapacityReader reader) { m_capacityReader = std::move(reader); }

    // The name of the built-in preset the settings equal in all nine fields; none for "Custom".
    static std::optional<QString> selectedPresetName(const EncodingSettings &settings);
    // The output size of the included tracks of `disc` at the settings' estimated bitrate.
    static qint64 estimatedBytes(const std::optional<AudioDisc> &disc, const QSet<qint64> &included,
                                 const EncodingSettings &settings);
    // "≈ 96 MB".
    static QString estimateText(qint64 bytes);
    // "Only … free in this location." when the free space is known and smaller than the estimate.
    static std::optional<QString> spaceWarning(std::optional<qint64> availableBytes, qint64 estimatedBytes);

    qint64 estimatedBytes() const;
    std::optional<QString> spaceWarning() const;

signals:
    void availableBytesChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildFormat();
    void buildQuality();
    void buildOutput();
    void buildRipping();
    void buildEstimate();
    void alignLabelColumns();

    void refreshPreset();
    void refreshFormat();
    void refreshTags();
    void refreshOutput();
    void refreshRipping();
    void refreshEstimate();
    void refreshEnabled();
    void setAvailableBytes(std::optional<qint64> bytes);

    Preferences &m_preferences;
    RipSession &m_rip;
    std::optional<AudioDisc> m_disc;
    QSet<qint64> m_included;
    std::optional<qint64> m_availableBytes;
    quint64 m_readingGeneration = 0;
    CapacityReader m_capacityReader;

    QScrollArea *m_scroll;
    QWidget *m_content;
    QComboBox *m_preset;
    QComboBox *m_format;
    MP3Section *m_mp3;
    OptionsSection *m_tags;
    QComboBox *m_tagVersion;
    QCheckBox *m_writesV1;
    AACSection *m_aac;
    OptionsSection *m_lossless;
    ElidedLinkButton *m_folder;
    QComboBox *m_layout;
    QCheckBox *m_saveCover;
    QCheckBox *m_verify;
    QCheckBox *m_eject;
    OptionsSection *m_estimate;
    QLabel *m_size;
    QWidget *m_warning;
    QLabel *m_warningText;
};

} // namespace ripwell
