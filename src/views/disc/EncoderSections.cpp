/*
 * Builds the form controls for the MP3 and AAC settings and ties them to the stored value. A
 * change by the user takes a copy of the whole value from the binding, alters one field, stores
 * the copy and calls refresh(), which redraws the controls from what the store then holds. While
 * refresh() sets a control, that control's signals are blocked, so a redraw is not taken for
 * another change. The binding's get function must work during construction already, since both
 * constructors end with refresh().
 */
#include "views/disc/EncoderSections.h"

#include "views/kit/text/PlainWidgets.h"
#include "views/kit/access/SliderValueText.h"
#include "views/kit/look/SegmentButton.h"
#include "views/kit/text/Typography.h"
#include "views/kit/text/TabularLabel.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace ripwell {

namespace {

struct EncoderSectionsText {
    Q_DECLARE_TR_FUNCTIONS(ripwell::EncoderSections)
};

// The slider's last position and also the highest VBR level: positions 0 to 9 mirror levels 9 to
// 0.
constexpr int kSliderMaximum = 9;

// Selects the item whose data is `value`; none when no item has it.
void selectData(QComboBox *combo, const QVariant &value)
{
    // findData() answers -1 when nothing matches, and index -1 clears the selection. The enum
    // values are put in as int and must be searched for as int.
    combo->setCurrentIndex(combo->findData(value));
}

} // namespace

QString kbpsText(qint64 kbps)
{
    return EncoderSectionsText::tr("%1 kbps").arg(QString::number(kbps));
}

// MARK: MP3

MP3Section::MP3Section(EncodingBinding settings, QWidget *parent)
    : OptionsSection(tr("MP3 Encoding"), parent), m_settings(std::move(settings))
{
    // Mode: a segmented control of exclusive buttons; the texts are the modes' names in capitals.
    auto *modeBox = new QWidget(this);
    modeBox->setAccessibleName(tr("Mode"));
    auto *modeLayout = new QHBoxLayout(modeBox);
    modeLayout->setContentsMargins(0, 0, 0, 0);
    modeLayout->setSpacing(0);
    m_mode = new QButtonGroup(this);
    m_mode->setExclusive(true);
    for (MP3Mode mode : allCases<MP3Mode>()) {
        auto *button = new SegmentButton(toString(mode).toUpper(), modeBox);
        button->setMinimumWidth(52);
        modeLayout->addWidget(button);
        // The enum's value serves as the button's id, which lets the click handler and refresh()
        // convert between button and mode without a table.
        m_mode->addButton(button, int(mode));
    }
    modeLayout->addStretch(1);
    addRow(tr("Mode"), modeBox);
    // idClicked comes from clicks only, not from the setChecked() calls in refresh().
    connect(m_mode, &QButtonGroup::idClicked, this,
            [this](int id) { write([id](EncodingSettings &s) { s.mp3Mode = MP3Mode(id); }); });

    m_bitrate = OptionsSection::makeCombo(this);
    // The label is kept because refresh() changes its text with the mode.
    m_bitrateLabel = addRow(tr("Bitrate"), m_bitrate);
    connect(m_bitrate, &QComboBox::activated, this, [this](int index) {
        // Read out before write() is called: its refresh() clears and refills this very list,
        // after which the index may stand for another bitrate.
        const qint64 value = m_bitrate->itemData(index).toLongLong();
        write([value](EncodingSettings &s) { s.mp3Bitrate = value; });
    });

    // VBR quality: the level with its bitrate above a slider from "Smaller" to "Better".
    m_qualityRow = new QWidget(this);
    auto *qualityLayout = new QVBoxLayout(m_qualityRow);
    qualityLayout->setContentsMargins(0, 0, 0, 0);
    qualityLayout->setSpacing(4);
    auto *line = new QHBoxLayout;
    auto *qualityLabel = new QLabel(tr("Quality"), m_qualityRow);
    qualityLabel->setTextFormat(Qt::PlainText);
    m_qualityValue = new TabularLabel(m_qualityRow);
    m_qualityValue->setTextFormat(Qt::PlainText);
    m_qualityValue->setObjectName(QStringLiteral("qualityValue"));
    line->addWidget(qualityLabel);
    line->addStretch(1);
    line->addWidget(m_qualityValue);
    qualityLayout->addLayout(line);
    m_quality = new QSlider(Qt::Horizontal, m_qualityRow);
    m_quality->setRange(0, kSliderMaximum);
    m_quality->setSingleStep(1);
    m_quality->setPageStep(1);
    m_quality->setTickPosition(QSlider::TicksBelow);
    m_quality->setTickInterval(1);
    m_quality->setAccessibleName(tr("Quality"));
    // Read as the text beside it shows the level, which follows every change of the slider.
    // The slider runs from the smallest files to the best sound, V9 to V0: a screen reader hears
    // the level's own number, as the text beside it shows it.
    setAccessibleValueText(
        m_quality, [shown = m_qualityValue](int) { return shown->text(); }, 1.0, ShownNumber::countsDown);
    dimAccentWhenDisabled(m_quality);
    qualityLayout->addWidget(m_quality);
    auto *ends = new QHBoxLayout;
    for (const QString &text : {tr("Smaller"), tr("Better")}) {
        auto *end = new QLabel(text, m_qualityRow);
        end->setTextFormat(Qt::PlainText);
        end->setFont(Typography::font(Typography::Style::Caption2));
        ends->addWidget(end);
        // True only after the first label, so the stretch lands between the two and pushes them to
        // the slider's ends.
        if (ends->count() == 1)
            ends->addStretch(1);
    }
    qualityLayout->addLayout(ends);
    addWideRow(m_qualityRow);
    // Unlike the combo boxes' activated, valueChanged is also emitted when code moves the slider,
    // so refresh() depends on its blocker here. Position 7 is stored as level 2.
    connect(m_quality, &QSlider::valueChanged, this, [this](int position) {
        const qint64 level = levelForSliderPosition(position);
        write([level](EncodingSettings &s) { s.mp3VBRLevel = level; });
    });

    m_sampleRate = OptionsSection::makeCombo(this);
    for (qint64 rate : sampleRateChoices())
        m_sampleRate->addItem(sampleRateLabel(rate), rate);
    addRow(tr("Sample Rate"), m_sampleRate);
    connect(m_sampleRate, &QComboBox::activated, this, [this](int index) {
        const qint64 value = m_sampleRate->itemData(index).toLongLong();
        write([value](EncodingSettings &s) { s.sampleRate = value; });
    });

    m_channels = OptionsSection::makeCombo(this);
    for (ChannelMode mode : allCases<ChannelMode>())
        m_channels->addItem(displayName(mode), int(mode));
    addRow(tr("Channels"), m_channels);
    connect(m_channels, &QComboBox::activated, this, [this](int index) {
        const int value = m_channels->itemData(index).toInt();
        write([value](EncodingSettings &s) { s.channelMode = ChannelMode(value); });
    });

    m_effort = OptionsSection::makeCombo(this);
    for (const EncodingSettings::QualityChoice &choice : EncodingSettings::algorithmQualityChoices())
        m_effort->addItem(choice.label, choice.value);
    addRow(tr("Encoder Effort"), m_effort);
    connect(m_effort, &QComboBox::activated, this, [this](int index) {
        const qint64 value = m_effort->itemData(index).toLongLong();
        write([value](EncodingSettings &s) { s.mp3AlgorithmQuality = value; });
    });

    // Has to come last, as refresh() touches the controls created above.
    refresh();
}

// The path for every change in this section. The change is applied to a fresh copy of the stored
// value, so the fields it doesn't touch keep what the store holds now, not what the controls
// showed earlier.
void MP3Section::write(const std::function<void(EncodingSettings &)> &change)
{
    EncodingSettings settings = m_settings.get();
    change(settings);
    m_settings.set(settings);
    // The store may have normalised the value (or kept it when nothing changed); show what it holds.
    refresh();
}

void MP3Section::refresh()
{
    const EncodingSettings settings = m_settings.get();

    for (QAbstractButton *button : m_mode->buttons()) {
        const QSignalBlocker blocker(button);
        // The checked button of an exclusive group ignores setChecked(false); it is released when
        // the stored mode's button is checked. The loop therefore ends with the right button down,
        // whatever order the buttons come in.
        button->setChecked(m_mode->id(button) == int(settings.mp3Mode));
    }

    const bool vbr = settings.mp3Mode == MP3Mode::vbr;
    // The form finds each row by its field. Bitrate and quality take turns: VBR shows the quality
    // row, the other modes the bitrate row.
    form()->setRowVisible(m_bitrate, !vbr);
    form()->setRowVisible(m_qualityRow, vbr);

    {
        const QSignalBlocker blocker(m_bitrate);
        m_bitrateLabel->setText(bitrateLabel(settings.mp3Mode));
        m_bitrate->setAccessibleName(bitrateLabel(settings.mp3Mode));
        // Refilled each time because the choices depend on the sample rate: going from 44100 to
        // 22050 replaces the MPEG-1 list with the MPEG-2 one. The stored bitrate can be selected
        // only after the refill; one that isn't in the list leaves the box without a selection.
        m_bitrate->clear();
        for (qint64 kbps : bitrateChoices(settings))
            m_bitrate->addItem(kbpsText(kbps), kbps);
        selectData(m_bitrate, settings.mp3Bitrate);
    }
    {
        // Without the blocker, setValue() could emit valueChanged, which would store the settings
        // and enter refresh() again from within itself. The text is set here directly for the same
        // reason, not by way of the signal.
        const QSignalBlocker blocker(m_quality);
        m_quality->setValue(sliderPosition(settings.mp3VBRLevel));
        m_qualityValue->setText(qualityText(settings));
    }
    {
        const QSignalBlocker blocker(m_sampleRate);
        selectData(m_sampleRate, settings.sampleRate);
    }
    {
        const QSignalBlocker blocker(m_channels);
        selectData(m_channels, int(settings.channelMode));
    }
    {
        const QSignalBlocker blocker(m_effort);
        selectData(m_effort, settings.mp3AlgorithmQuality);
    }
}

const QList<qint64> &MP3Section::sampleRateChoices()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QList<qint64> rates = {0, 48000, 44100, 32000, 24000, 22050, 16000};
    return rates;
}

const QList<qint64> &MP3Section::bitrateChoices(const EncodingSettings &settings)
{
    // The first test keeps 0, the CD's own rate, from counting as a low one. 24000 gets the MPEG-2
    // list, while 32000 itself already gets the MPEG-1 list.
    if (settings.sampleRate > 0 && settings.sampleRate < 32000)
        return EncodingSettings::mpeg2Bitrates();
    return EncodingSettings::mpeg1Bitrates();
}

QString MP3Section::bitrateLabel(MP3Mode mode)
{
    return mode == MP3Mode::abr ? tr("Average Bitrate") : tr("Bitrate");
}

QString MP3Section::qualityText(const EncodingSettings &settings)
{
    // Both values go into one arg() call, which fills the two markers in a single pass.
    return tr("V%1 · ≈ %2 kbps")
        .arg(QString::number(settings.mp3VBRLevel), QString::number(settings.estimatedKilobitsPerSecond()));
}

int MP3Section::sliderPosition(qint64 vbrLevel)
{
    // Clamped before it is mirrored, so the result stays from 0 to 9: level 2 gives position 7,
    // and a stored level of 12 counts as 9 and gives position 0.
    return int(kSliderMaximum - std::clamp<qint64>(vbrLevel, 0, kSliderMaximum));
}

qint64 MP3Section::levelForSliderPosition(double position)
{
    // Rounded first, then clamped: 6.5 becomes 7 and gives level 2, while 11 is cut to 9 and gives
    // level 0. For whole positions in range this undoes sliderPosition().
    const double whole = std::clamp(std::round(position), 0.0, double(kSliderMaximum));
    return kSliderMaximum - qint64(whole);
}

// MARK: AAC

AACSection::AACSection(EncodingBinding settings, QWidget *parent)
    : OptionsSection(tr("AAC Encoding"), parent), m_settings(std::move(settings))
{
    m_mode = OptionsSection::makeCombo(this);
    for (AACMode mode : allCases<AACMode>())
        m_mode->addItem(displayName(mode), int(mode));
    addRow(tr("Mode"), m_mode);
    connect(m_mode, &QComboBox::activated, this, [this](int index) {
        // The same cycle as MP3Section::write(): copy the stored value, change one field, store
        // it, and redraw from the store.
        EncodingSettings value = m_settings.get();
        value.aacMode = AACMode(m_mode->itemData(index).toInt());
        m_settings.set(value);
        refresh();
    });

    m_bitrate = OptionsSection::makeCombo(this);
    // These bitrates don't depend on the other settings, so the list is filled once here and
    // refresh() only moves the selection.
    for (qint64 kbps : EncodingSettings::aacBitrates())
        m_bitrate->addItem(kbpsText(kbps), kbps);
    addRow(tr("Bitrate"), m_bitrate);
    connect(m_bitrate, &QComboBox::activated, this, [this](int index) {
        EncodingSettings value = m_settings.get();
        value.aacBitrate = m_bitrate->itemData(index).toLongLong();
        m_settings.set(value);
        refresh();
    });

    refresh();
}

// Sets both selections from one reading of the store. A stored bitrate that isn't offered shows as
// an empty box and stays stored until the user picks another.
void AACSection::refresh()
{
    const EncodingSettings settings = m_settings.get();
    {
        const QSignalBlocker blocker(m_mode);
        selectData(m_mode, int(settings.aacMode));
    }
    {
        const QSignalBlocker blocker(m_bitrate);
        selectData(m_bitrate, settings.aacBitrate);
    }
}

} // namespace ripwell
