#include "views/disc/RipOptionsView.h"

#include "views/kit/text/PlainWidgets.h"
#include "app/Preferences.h"
#include "app/RipSession.h"
#include "engine/RipReport.h"
#include "library/FileQueue.h"
#include "views/disc/EncoderSections.h"
#include "views/disc/OptionsSection.h"
#include "views/kit/look/Colors.h"
#include "views/kit/text/ElidedLabel.h"
#include "views/kit/look/Icons.h"
#include "views/kit/text/Typography.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace ripwell {

namespace {

// The format names are shown as they are, untranslated.
QString formatName(AudioFormat format)
{
    switch (format) {
    case AudioFormat::mp3:
        return QStringLiteral("MP3");
    case AudioFormat::aac:
        return QStringLiteral("AAC");
    case AudioFormat::alac:
        return QStringLiteral("Apple Lossless");
    case AudioFormat::flac:
        return QStringLiteral("FLAC");
    }
    return {};
}

QString id3VersionName(ID3v2Version version)
{
    return version == ID3v2Version::v2_3 ? QStringLiteral("ID3v2.3") : QStringLiteral("ID3v2.4");
}

QCheckBox *makeToggle(const QString &text, QWidget *parent)
{
    return OptionsSection::makeToggle(text, parent);
}

} // namespace

RipOptionsView::RipOptionsView(Preferences &preferences, RipSession &rip, QWidget *parent)
    : QWidget(parent), m_preferences(preferences), m_rip(rip), m_capacityReader(&Preferences::availableCapacity)
{
    setAccessibleName(tr("Rip Options"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    // The form scrolls on a transparent background, so the panel's own background shows through.
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Tab goes through the form's controls, which the scroll view brings into sight; the view
    // itself shows nothing to stop at.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(m_scroll);

    m_content = new QWidget;
    m_content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(20);
    m_scroll->setWidget(m_content);
    // Taking the widget turns its background filling on; off again, or the tint is covered.
    m_content->setAutoFillBackground(false);

    // Rows that put their control under the label make the form taller than its least height,
    // which is all a resizable scroll view asks of it: the form keeps the height its rows take
    // at the view's width, so the last rows scroll into sight instead of being cut off.
    m_scroll->viewport()->installEventFilter(this);
    m_content->installEventFilter(this);

    buildFormat();
    buildQuality();
    buildOutput();
    buildRipping();
    buildEstimate();
    column->addStretch(1);
    alignLabelColumns();

    connect(&m_preferences, &Preferences::encodingChanged, this, [this] {
        refreshPreset();
        refreshFormat();
        refreshEstimate();
    });
    connect(&m_preferences, &Preferences::id3OptionsChanged, this, &RipOptionsView::refreshTags);
    connect(&m_preferences, &Preferences::layoutChanged, this, &RipOptionsView::refreshOutput);
    connect(&m_preferences, &Preferences::saveCoverFileChanged, this, &RipOptionsView::refreshOutput);
    connect(&m_preferences, &Preferences::destinationChanged, this, [this] {
        refreshOutput();
        refreshAvailableBytes();
    });
    connect(&m_preferences, &Preferences::verifyReadsChanged, this, &RipOptionsView::refreshRipping);
    connect(&m_preferences, &Preferences::ejectWhenDoneChanged, this, &RipOptionsView::refreshRipping);
    connect(&m_rip, &RipSession::isRunningChanged, this, &RipOptionsView::refreshEnabled);

    refreshPreset();
    refreshFormat();
    refreshTags();
    refreshOutput();
    refreshRipping();
    refreshEstimate();
    refreshEnabled();
}

RipOptionsView::~RipOptionsView() = default;

void RipOptionsView::buildFormat()
{
    auto *section = new OptionsSection(tr("Format"), m_content);
    m_preset = OptionsSection::makeCombo(section);
    m_preset->setObjectName(QStringLiteral("preset"));
    section->addRow(tr("Preset"), m_preset);
    connect(m_preset, &QComboBox::activated, this, [this](int index) {
        // The presets come first; the "Custom" item (after a separator) changes nothing.
        const QList<EncodingPreset> &presets = EncodingPreset::all();
        if (index >= 0 && index < presets.size())
            m_preferences.setEncoding(presets[index].settings);
        refreshPreset();
    });

    m_format = OptionsSection::makeCombo(section);
    m_format->setObjectName(QStringLiteral("format"));
    for (AudioFormat format : allCases<AudioFormat>())
        m_format->addItem(formatName(format), int(format));
    section->addRow(tr("Format"), m_format);
    connect(m_format, &QComboBox::activated, this, [this](int index) {
        EncodingSettings settings = m_preferences.encoding();
        settings.format = AudioFormat(m_format->itemData(index).toInt());
        m_preferences.setEncoding(settings);
    });
    m_content->layout()->addWidget(section);
}

void RipOptionsView::buildQuality()
{
    const EncodingBinding binding{[this] { return m_preferences.encoding(); },
                                  [this](const EncodingSettings &value) { m_preferences.setEncoding(value); }};

    m_mp3 = new MP3Section(binding, m_content);
    m_content->layout()->addWidget(m_mp3);

    m_tags = new OptionsSection(tr("MP3 Tags"), m_content);
    m_tagVersion = OptionsSection::makeCombo(m_tags);
    for (ID3v2Version version : allCases<ID3v2Version>())
        m_tagVersion->addItem(id3VersionName(version), int(version));
    m_tags->addRow(tr("Tag Version"), m_tagVersion);
    connect(m_tagVersion, &QComboBox::activated, this, [this](int index) {
        ID3Options options = m_preferences.id3Options();
        options.version = ID3v2Version(m_tagVersion->itemData(index).toInt());
        m_preferences.setID3Options(options);
    });
    m_writesV1 = makeToggle(tr("Also write ID3v1"), m_tags);
    m_tags->addWideRow(m_writesV1);
    connect(m_writesV1, &QCheckBox::toggled, this, [this](bool on) {
        ID3Options options = m_preferences.id3Options();
        options.writesID3v1 = on;
        m_preferences.setID3Options(options);
    });
    m_tags->setFooter(tr("ID3v2.3 works with the most players. ID3v1 helps older car stereos and portable "
                         "players, but its fields are short."));
    m_content->layout()->addWidget(m_tags);

    m_aac = new AACSection(binding, m_content);
    m_content->layout()->addWidget(m_aac);

    m_lossless = new OptionsSection(tr("Quality"), m_content);
    auto *audio = new QLabel(tr("16-bit, 44.1 kHz"), m_lossless);
    audio->setObjectName(QStringLiteral("losslessAudio"));
    audio->setTextFormat(Qt::PlainText);
    // Grows like the pop-ups of the other rows, so under its label it starts where they do.
    audio->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_lossless->addRow(tr("Audio"), audio);
    m_lossless->addNote(tr("Lossless files are an exact copy of the audio on the CD."));
    m_content->layout()->addWidget(m_lossless);
}

void RipOptionsView::buildOutput()
{
    auto *section = new OptionsSection(tr("Output"), m_content);
    m_folder = new ElidedLinkButton(section);
    m_folder->setObjectName(QStringLiteral("folder"));
    // The start of a long path is cut, so the last folder names stay readable.
    m_folder->setElideMode(Qt::ElideLeft);
    section->addRow(tr("Folder"), m_folder);
    connect(m_folder, &QAbstractButton::clicked, this, [this] { m_preferences.chooseDestination(); });

    m_layout = OptionsSection::makeCombo(section);
    m_layout->setObjectName(QStringLiteral("layout"));
    for (FolderLayout layout : allCases<FolderLayout>())
        m_layout->addItem(displayName(layout), int(layout));
    section->addRow(tr("Organize"), m_layout);
    connect(m_layout, &QComboBox::activated, this,
            [this](int index) { m_preferences.setLayout(FolderLayout(m_layout->itemData(index).toInt())); });

    m_saveCover = makeToggle(tr("Save cover.jpg with tracks"), section);
    section->addWideRow(m_saveCover);
    connect(m_saveCover, &QCheckBox::toggled, this, [this](bool on) { m_preferences.setSaveCoverFile(on); });
    m_content->layout()->addWidget(section);
}

void RipOptionsView::buildRipping()
{
    auto *section = new OptionsSection(tr("Ripping"), m_content);
    m_verify = makeToggle(tr("Verify by reading twice"), section);
    section->addWideRow(m_verify);
    connect(m_verify, &QCheckBox::toggled, this, [this](bool on) { m_preferences.setVerifyReads(on); });
    m_eject = makeToggle(tr("Eject when done"), section);
    section->addWideRow(m_eject);
    connect(m_eject, &QCheckBox::toggled, this, [this](bool on) { m_preferences.setEjectWhenDone(on); });
    section->setFooter(tr("Verifying compares two reads of each track and re-reads on a mismatch. It takes "
                          "about twice as long."));
    m_content->layout()->addWidget(section);
}

void RipOptionsView::buildEstimate()
{
    m_estimate = new OptionsSection(tr("Estimate"), m_content);
    m_size = new QLabel(m_estimate);
    m_size->setObjectName(QStringLiteral("estimatedSize"));
    m_size->setTextFormat(Qt::PlainText);
    m_estimate->addRow(tr("Size"), m_size);

    m_warning = new QWidget(m_estimate);
    m_warning->setObjectName(QStringLiteral("spaceWarning"));
    auto *row = new QHBoxLayout(m_warning);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto *symbol = new QLabel(m_warning);
    const QFont caption = Typography::font(Typography::Style::Caption);
    const int side = QFontMetrics(caption).height();
    symbol->setPixmap(Icons::pixmap(QStringLiteral("exclamationmark.triangle.fill"), QSize(side, side),
                                    Colors::orange(), devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignTop);
    row->addWidget(symbol);
    m_warningText = new QLabel(m_warning);
    m_warningText->setTextFormat(Qt::PlainText);
    m_warningText->setWordWrap(true);
    m_warningText->setFont(caption);
    setTextColor(m_warningText, Colors::orange());
    row->addWidget(m_warningText, 1);
    m_estimate->addWideRow(m_warning);
    m_content->layout()->addWidget(m_estimate);
}

void RipOptionsView::setDisc(const std::optional<AudioDisc> &disc)
{
    m_disc = disc;
    refreshEstimate();
}

void RipOptionsView::setIncludedTracks(const QSet<qint64> &tracks)
{
    m_included = tracks;
    refreshEstimate();
}

void RipOptionsView::refreshPreset()
{
    const QSignalBlocker blocker(m_preset);
    m_preset->clear();
    for (const EncodingPreset &preset : EncodingPreset::all())
        m_preset->addItem(preset.name);
    const std::optional<QString> name = selectedPresetName(m_preferences.encoding());
    if (name) {
        m_preset->setCurrentIndex(m_preset->findText(*name, Qt::MatchExactly));
    } else {
        m_preset->insertSeparator(m_preset->count());
        m_preset->addItem(tr("Custom"));
        m_preset->setCurrentIndex(m_preset->count() - 1);
    }
}

void RipOptionsView::refreshFormat()
{
    const EncodingSettings settings = m_preferences.encoding();
    {
        const QSignalBlocker blocker(m_format);
        m_format->setCurrentIndex(m_format->findData(int(settings.format)));
    }
    const bool mp3 = settings.format == AudioFormat::mp3;
    m_mp3->setVisible(mp3);
    m_tags->setVisible(mp3);
    m_aac->setVisible(settings.format == AudioFormat::aac);
    m_lossless->setVisible(settings.format == AudioFormat::alac || settings.format == AudioFormat::flac);
    m_mp3->refresh();
    m_aac->refresh();
}

void RipOptionsView::refreshTags()
{
    const ID3Options options = m_preferences.id3Options();
    {
        const QSignalBlocker blocker(m_tagVersion);
        m_tagVersion->setCurrentIndex(m_tagVersion->findData(int(options.version)));
    }
    const QSignalBlocker blocker(m_writesV1);
    m_writesV1->setChecked(options.writesID3v1);
}

void RipOptionsView::refreshOutput()
{
    m_folder->setText(m_preferences.destinationDisplayPath());
    // The whole path above what a click does: the link may show only its last folders.
    setPlainToolTip(m_folder, tr("%1\nChoose where ripped music is saved").arg(m_preferences.destinationDisplayPath()));
    nameByRowAndValue(m_folder, tr("Folder"), m_preferences.destinationDisplayPath());
    m_folder->setAccessibleDescription(tr("Choose where ripped music is saved"));
    {
        const QSignalBlocker blocker(m_layout);
        m_layout->setCurrentIndex(m_layout->findData(int(m_preferences.layout())));
    }
    const QSignalBlocker blocker(m_saveCover);
    m_saveCover->setChecked(m_preferences.saveCoverFile());
    // Without album folders there is nowhere to put the cover file; the choice is kept for later.
    m_saveCover->setEnabled(m_preferences.layout() != FolderLayout::flat);
}

void RipOptionsView::refreshRipping()
{
    {
        const QSignalBlocker blocker(m_verify);
        m_verify->setChecked(m_preferences.verifyReads());
    }
    const QSignalBlocker blocker(m_eject);
    m_eject->setChecked(m_preferences.ejectWhenDone());
}

void RipOptionsView::refreshEstimate()
{
    m_estimate->setVisible(m_disc.has_value());
    if (!m_disc)
        return;
    m_size->setText(estimateText(estimatedBytes()));
    nameByRowAndValue(m_size, tr("Size"), m_size->text());
    const std::optional<QString> warning = spaceWarning();
    m_warningText->setText(warning.value_or(QString()));
    m_warning->setAccessibleName(warning.value_or(QString()));
    m_estimate->form()->setRowVisible(m_warning, warning.has_value());
}

void RipOptionsView::refreshEnabled()
{
    // Every control keeps showing its value, and none can be operated, while a rip runs.
    m_content->setEnabled(!m_rip.isRunning());
}

void RipOptionsView::refreshAvailableBytes()
{
    const quint64 generation = ++m_readingGeneration;
    const QUrl destination = m_preferences.destination();
    auto *watcher = new QFutureWatcher<std::optional<qint64>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        // A reading that a newer one replaced (the folder changed again) is dropped.
        if (generation == m_readingGeneration)
            setAvailableBytes(watcher->result());
    });
    // On the file queue, not Qt's global pool: that has a thread per core, and a reading hung on a
    // share that went away would hold up the next one on a one-core machine.
    watcher->setFuture(runOnFileQueue([reader = m_capacityReader, destination] { return reader(destination); }));
}

void RipOptionsView::setAvailableBytes(std::optional<qint64> bytes)
{
    m_availableBytes = bytes;
    refreshEstimate();
    emit availableBytesChanged();
}

void RipOptionsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refreshAvailableBytes();
}

void RipOptionsView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        alignLabelColumns();
}

// The sections read as one form: every section's labels take the width of the widest label of
// the panel, so the controls of all sections start on one edge. Hidden sections count too, so
// switching the format doesn't move the controls.
void RipOptionsView::alignLabelColumns()
{
    QList<QWidget *> labels;
    int widest = 0;
    for (OptionsSection *section : m_content->findChildren<OptionsSection *>()) {
        QFormLayout *form = section->form();
        for (int row = 0; row < form->rowCount(); ++row) {
            QLayoutItem *item = form->itemAt(row, QFormLayout::LabelRole);
            if (!item || !item->widget())
                continue;
            item->widget()->setMinimumWidth(0);
            widest = std::max(widest, item->widget()->sizeHint().width());
            labels << item->widget();
        }
    }
    for (QWidget *label : std::as_const(labels))
        label->setMinimumWidth(widest);
}

bool RipOptionsView::eventFilter(QObject *watched, QEvent *event)
{
    const bool viewResized = watched == m_scroll->viewport() && event->type() == QEvent::Resize;
    const bool formChanged = watched == m_content && event->type() == QEvent::LayoutRequest;
    if ((viewResized || formChanged) && m_content->layout() && m_content->layout()->hasHeightForWidth()) {
        const int height = m_content->layout()->totalHeightForWidth(m_scroll->viewport()->width());
        if (m_content->minimumHeight() != height)
            m_content->setMinimumHeight(height);
    }
    return QWidget::eventFilter(watched, event);
}

void RipOptionsView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A reading still under way when the panel goes is abandoned, and the last one goes with the
    // panel: shown again, it says nothing of the free space until a new reading is back.
    ++m_readingGeneration;
    if (m_availableBytes)
        setAvailableBytes(std::nullopt);
}

qint64 RipOptionsView::estimatedBytes() const
{
    return estimatedBytes(m_disc, m_included, m_preferences.encoding());
}

std::optional<QString> RipOptionsView::spaceWarning() const
{
    return spaceWarning(m_availableBytes, estimatedBytes());
}

std::optional<QString> RipOptionsView::selectedPresetName(const EncodingSettings &settings)
{
    for (const EncodingPreset &preset : EncodingPreset::all()) {
        if (preset.settings == settings)
            return preset.name;
    }
    return std::nullopt;
}

qint64 RipOptionsView::estimatedBytes(const std::optional<AudioDisc> &disc, const QSet<qint64> &included,
                                      const EncodingSettings &settings)
{
    if (!disc)
        return 0;
    double seconds = 0;
    for (const AudioDisc::Track &track : disc->tracks) {
        if (included.contains(track.number))
            seconds += track.duration;
    }
    // 125 bytes a second for each kilobit a second.
    return qint64(double(settings.estimatedKilobitsPerSecond()) * 125.0 * seconds);
}

QString RipOptionsView::estimateText(qint64 bytes)
{
    return tr("≈ %1").arg(formatFileSize(bytes));
}

std::optional<QString> RipOptionsView::spaceWarning(std::optional<qint64> availableBytes, qint64 estimatedBytes)
{
    if (!availableBytes || *availableBytes >= estimatedBytes)
        return std::nullopt;
    return tr("Only %1 free in this location.").arg(formatFileSize(*availableBytes));
}

} // namespace ripwell
