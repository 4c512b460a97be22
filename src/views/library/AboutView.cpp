#include "views/library/AboutView.h"

#include "views/kit/text/PlainWidgets.h"
#include "engine/AppName.h"
#include "metadata/ServiceSettings.h"
#include "platform/LocalPaths.h"
#include "platform/Workspace.h"
#include "views/kit/look/Colors.h"
#include "views/kit/access/OneTextAccessible.h"
#include "views/kit/text/Typography.h"

#include <QFile>
#include <QKeyEvent>
#include <QFontMetrics>
#include <QScrollBar>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextDocument>
#include <QVBoxLayout>

#include <lame/lame.h>

#include <algorithm>

// The icon and the maker's logo live in a resource of this static library; the linker keeps them
// only when something refers to their initialiser.
static void initAboutResources()
{
    // Q_INIT_RESOURCE declares a function at the point of use and doesn't work inside a namespace,
    // which is why this wrapper stands outside ripwell.
    Q_INIT_RESOURCE(about);
}

// Settings of the build: where the licence files are and which hosts the links go to.
#ifndef RIPWELL_LAME_COPYING_PATH
#define RIPWELL_LAME_COPYING_PATH "/usr/share/common-licenses/LGPL-2.1"
#endif
#ifndef RIPWELL_LAME_LICENSE_PATH
#define RIPWELL_LAME_LICENSE_PATH "/usr/share/doc/libmp3lame0/copyright"
#endif
#ifndef RIPWELL_MAKER_HOST
#define RIPWELL_MAKER_HOST "vantrel.com"
#endif
#ifndef RIPWELL_LAME_HOST
#define RIPWELL_LAME_HOST "lame.sourceforge.io"
#endif
#ifndef RIPWELL_LAME_SOURCES_URL
// A whole URL, unlike the host settings around it: lameSources() parses it as it is, without
// adding a scheme or path.
#define RIPWELL_LAME_SOURCES_URL "https://sources.debian.org/src/lame/"
#endif
#ifndef RIPWELL_MUSICBRAINZ_HOST
#define RIPWELL_MUSICBRAINZ_HOST "musicbrainz.org"
#endif
#ifndef RIPWELL_COVERART_HOST
#define RIPWELL_COVERART_HOST "coverartarchive.org"
#endif
#ifndef RIPWELL_PROJECT_PAGE_PATH
// Needs a slash at both ends: the leading one because a URL with a host needs an absolute path,
// the trailing one because "privacy/" and "license/" are appended directly.
#define RIPWELL_PROJECT_PAGE_PATH "/software/ripwell/"
#endif
#ifndef RIPWELL_COPYRIGHT_FOLDER
#define RIPWELL_COPYRIGHT_FOLDER "/usr/share/doc"
#endif
#ifndef RIPWELL_COPYRIGHT
#define RIPWELL_COPYRIGHT "Copyright © 2026 Vantrel. Free software under the GNU GPL, version 3 or later."
#endif

namespace ripwell {

// The paths come from the build settings and the website is left empty, so licenseSheetText()
// names the LAME project's host when a file can't be read.
QList<BundledLicense> BundledLicense::all()
{
    return {
        {QStringLiteral("LAME-COPYING"),
         QStringLiteral("GNU Lesser General Public License"),
         AboutView::tr("View License"),
         QStringLiteral(RIPWELL_LAME_COPYING_PATH),
         {}},
        {QStringLiteral("LAME-LICENSE"),
         QStringLiteral("LAME License Notes"),
         AboutView::tr("View Notes"),
         QStringLiteral(RIPWELL_LAME_LICENSE_PATH),
         {}},
    };
}

QList<LinkedLibrary> LinkedLibrary::all()
{
    // The runtime package whose copyright file covers each library on Debian.
    struct Entry {
        const char *name;
        const char *licence;
        const char *package;
        const char *website;
    };
    static const Entry entries[] = {
        {"Qt", "LGPL-3.0 or GPL-2.0 / GPL-3.0", "libqt6core6", "www.qt.io"},
        {"libcdio, libcdio-cdda", "GPL-3.0-or-later", "libcdio19", "www.gnu.org"},
        {"libcdio-paranoia", "GPL-3.0-or-later", "libcdio-paranoia2", "www.gnu.org"},
        {"LAME", nullptr, "libmp3lame0", RIPWELL_LAME_HOST},
        {"FFmpeg (libavcodec, libavformat, libavutil, libswresample)", "LGPL-2.1-or-later, GPL-2.0-or-later parts",
         "libavcodec59", "ffmpeg.org"},
        {"libFLAC, libFLAC++", "BSD-3-Clause", "libflac12", "xiph.org"},
        {"TagLib", "LGPL-2.1 or MPL-1.1", "libtag1v5", "taglib.org"},
        {"libplist", "LGPL-2.1-or-later", "libplist3", "libimobiledevice.org"},
        {"QCoro", "MIT", "libqcoro6core0", "qcoro.dev"},
        {"OpenSSL (libcrypto)", "Apache-2.0", "libssl3", "www.openssl.org"},
        {"JSON for Modern C++", "MIT", "nlohmann-json3-dev", "json.nlohmann.me"},
        {"GStreamer", "LGPL-2.0-or-later", "libgstreamer1.0-0", "gstreamer.freedesktop.org"},
    };
    QList<LinkedLibrary> libraries;
    for (const Entry &entry : entries) {
        // Names are decoded as UTF-8; packages, licences and hosts are decoded as Latin-1 and so
        // have to stay within that set.
        const QString name = QString::fromUtf8(entry.name);
        const QString package = QString::fromLatin1(entry.package);
        const QString copyright = QStringLiteral(RIPWELL_COPYRIGHT_FOLDER "/%1/copyright").arg(package);
        // LAME's licence is also told in its own section: both read it from its copyright file,
        // so that they can't disagree.
        const QString licence = entry.licence ? QString::fromLatin1(entry.licence)
                                              : copyrightLicence(copyright).value_or(AboutView::tr("a free licence"));
        libraries.append(LinkedLibrary{name, licence,
                                       BundledLicense{package, name, AboutView::tr("View License"), copyright,
                                                      QString::fromLatin1(entry.website)}});
    }
    return libraries;
}

std::optional<QString> BundledLicense::text() const
{
    return readLicenseText(path);
}

// Gives the whole text or nothing: a file that can't be opened, is longer than the cap, fails
// while being read or isn't valid UTF-8 yields nullopt. An empty file is a success and yields an
// empty string, which callers must tell apart from failure.
std::optional<QString> readLicenseText(const QString &path)
{
    QFile file;
    if (!openFile(file, path, QIODevice::ReadOnly))
        return std::nullopt;
    // Read one byte past the cap, so a file that grows while we read is still caught.
    const QByteArray bytes = file.read(kMaxLicenseTextBytes + 1);
    if (bytes.size() > kMaxLicenseTextBytes || file.error() != QFileDevice::NoError)
        return std::nullopt;
    // Stateless, so that a sequence cut off at the end counts as an error too.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Finds the identifier of the licence that covers the package as a whole. It walks the lines with
// one flag, set while inside the "Files: *" paragraph, and returns at the first "License:" line
// met there. An unreadable file, a missing paragraph or an empty licence name gives nullopt, and
// the callers then choose their own wording.
std::optional<QString> copyrightLicence(const QString &copyrightPath)
{
    const std::optional<QString> text = readLicenseText(copyrightPath);
    if (!text)
        return std::nullopt;
    // Paragraphs are parted by empty lines; the one for every file of the package says "Files: *".
    bool inWhole = false;
    for (const QString &line : text->split(QLatin1Char('\n'))) {
        if (line.trimmed().isEmpty()) {
            // Without this reset, the "License:" line of a later standalone paragraph could be
            // taken for the package's own.
            inWhole = false;
            continue;
        }
        if (line.startsWith(QLatin1String("Files:")))
            inWhole = line.mid(6).trimmed() == QLatin1String("*");
        if (!inWhole || !line.startsWith(QLatin1String("License:")))
            continue;
        // The 8 is the length of "License:"; trimming also drops a carriage return at the line's
        // end.
        QString name = line.mid(8).trimmed();
        if (name.isEmpty())
            return std::nullopt;
        // Debian writes "LGPL-2+", SPDX "LGPL-2.0-or-later"; a GNU licence's version has a minor number.
        const bool orLater = name.endsWith(QLatin1Char('+'));
        // The plus has to go before the match below, whose pattern ends at the digits. "LGPL-2+"
        // becomes "LGPL-2", then "LGPL-2.0", then "LGPL-2.0-or-later".
        if (orLater)
            name.chop(1);
        // A version that already has a minor number doesn't match, so "LGPL-2.1+" turns into
        // "LGPL-2.1-or-later" without a second suffix. Names outside these families keep their
        // spelling.
        static const QRegularExpression gnu(QStringLiteral("^(A?GPL|LGPL|GFDL)-(\\d+)$"));
        if (gnu.match(name).hasMatch())
            name += QStringLiteral(".0");
        return orLater ? name + QStringLiteral("-or-later") : name;
    }
    return std::nullopt;
}

// Turns one GNU identifier into a phrase that fits inside a sentence. Whatever the pattern doesn't
// match comes back unchanged, such as "MIT", "GFDL-1.3" or a combination like "LGPL-2.1 or
// MPL-1.1".
QString licenceInWords(const QString &licence)
{
    static const QRegularExpression gnu(QStringLiteral("^(A?GPL|LGPL)-(\\d+)\\.(\\d+)(-or-later|-only)?$"));
    const QRegularExpressionMatch match = gnu.match(licence);
    if (!match.hasMatch())
        return licence;
    const QString kind = match.captured(1);
    const QString version = match.captured(3) == QLatin1String("0")
        ? match.captured(2)
        : match.captured(2) + QLatin1Char('.') + match.captured(3);
    // An "-only" ending is accepted by the pattern but reads the same as no ending: the version is
    // named without "or later".
    const bool orLater = match.captured(4) == QLatin1String("-or-later");
    if (kind == QLatin1String("LGPL"))
        return orLater ? AboutView::tr("the GNU Lesser General Public License, version %1 or later").arg(version)
                       : AboutView::tr("the GNU Lesser General Public License, version %1").arg(version);
    if (kind == QLatin1String("AGPL"))
        return orLater ? AboutView::tr("the GNU Affero General Public License, version %1 or later").arg(version)
                       : AboutView::tr("the GNU Affero General Public License, version %1").arg(version);
    return orLater ? AboutView::tr("the GNU General Public License, version %1 or later").arg(version)
                   : AboutView::tr("the GNU General Public License, version %1").arg(version);
}

// Always has something to show: the file's text, or a sentence naming the host where the licence
// can be found.
QString licenseSheetText(const BundledLicense &license)
{
    if (auto text = license.text())
        return *text;
    return AboutView::tr("The license is available at %1.")
        .arg(license.website.isEmpty() ? AboutLinks::lameProjectHost() : license.website);
}

namespace AboutLinks {

namespace {
// Assembles the URL from parts. The path must start with a slash, and it is taken as decoded text,
// so a percent sign in it stands for itself and doesn't start an escape.
QUrl https(const QString &host, const QString &path)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host);
    url.setPath(path);
    return url;
}
QUrl maker(const QString &path)
{
    return https(QStringLiteral(RIPWELL_MAKER_HOST), path);
}
} // namespace

// The maker's pages are parsed once and kept for the run.
QUrl makerHome()
{
    static const QUrl url = maker(QStringLiteral("/"));
    return url;
}
QUrl makerSupport()
{
    static const QUrl url = maker(QStringLiteral("/support/product/ripwell/"));
    return url;
}
QString projectPagePath()
{
    return QStringLiteral(RIPWELL_PROJECT_PAGE_PATH);
}
QUrl appPage()
{
    static const QUrl url = maker(projectPagePath());
    return url;
}
QUrl privacy()
{
    static const QUrl url = maker(projectPagePath() + QStringLiteral("privacy/"));
    return url;
}
QUrl license()
{
    static const QUrl url = maker(projectPagePath() + QStringLiteral("license/"));
    return url;
}
QString lameProjectHost()
{
    return QStringLiteral(RIPWELL_LAME_HOST);
}
QUrl lameProject()
{
    return https(lameProjectHost(), QStringLiteral("/"));
}
QUrl lameSources()
{
    return QUrl(QStringLiteral(RIPWELL_LAME_SOURCES_URL));
}
QUrl musicBrainz()
{
    return https(QStringLiteral(RIPWELL_MUSICBRAINZ_HOST), QStringLiteral("/"));
}
QUrl musicBrainzDataLicense()
{
    return https(QStringLiteral(RIPWELL_MUSICBRAINZ_HOST), QStringLiteral("/doc/About/Data_License"));
}
QUrl coverArtArchive()
{
    return https(QStringLiteral(RIPWELL_COVERART_HOST), QStringLiteral("/"));
}

} // namespace AboutLinks

// ---------------------------------------------------------------------------------------------

namespace {

// The maker's logo on a white capsule; the whole capsule is the link.
class LogoButton : public QPushButton {
public:
    explicit LogoButton(QWidget *parent) : QPushButton(parent), m_logo(QStringLiteral(":/about/vantrel-logo.svg"))
    {
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        // Tab reaches the button, but a click doesn't move the focus to it, so the focus ring
        // doesn't appear after a mouse click.
        setFocusPolicy(Qt::TabFocus);
        // Multiplied before dividing, to keep the integer result close: 24 * 132 / 28 = 113, where
        // 132 / 28 first would give 4 and a width of 96. With the padding the button is 141 by 40.
        const int width = kLogoHeight * kLogoAspect.width() / kLogoAspect.height();
        setFixedSize(width + 2 * 14, kLogoHeight + 2 * 8);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in on each side, so that the one-pixel outline, centred on its path, stays
        // wholly inside the widget.
        const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(Colors::quaternary(palette()), 1));
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
        // The 14 and 8 are the paddings added in the constructor; the 28 is both side paddings
        // together. They have to change together, or the logo is squeezed or off centre.
        m_logo.paint(&painter, QRect(14, 8, width() - 28, kLogoHeight));
        // This paint replaces the button's own, focus mark included, so the ring is drawn here. It
        // sits one pixel further in with a radius one smaller, which keeps it parallel to the
        // outline.
        if (hasFocus()) {
            painter.setPen(QPen(Colors::accent(palette()), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(bounds.adjusted(1, 1, -1, -1), bounds.height() / 2 - 1, bounds.height() / 2 - 1);
        }
    }

private:
    static constexpr int kLogoHeight = 24;
    static constexpr QSize kLogoAspect{132, 28}; // the drawing's own size
    QIcon m_logo;
};

// The rounded, faintly filled panel behind the acknowledgements.
class RoundedPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Colors::withOpacity(Colors::quaternary(palette()), 0.4));
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
    }
};

// Asks the loaded library itself, so the number follows the LAME build in use at run time.
QString lameVersionText()
{
    return QString::fromLatin1(get_lame_version());
}

} // namespace

// Reads the licence file while constructing, so the sheet shows the text as it was on opening. The
// order matters in places: the text's font and scroll bar policy are set before the width is
// worked out from them.
LicenseSheet::LicenseSheet(const BundledLicense &license, QWidget *parent) : QDialog(parent), m_license(license)
{
    setWindowTitle(license.title);
    setAccessibleName(license.title);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *title = plainLabel(license.title, this);
    title->setObjectName(QStringLiteral("licenseTitle"));
    title->setFont(Typography::font(Typography::Style::Headline));
    title->setAlignment(Qt::AlignCenter);
    title->setContentsMargins(14, 14, 14, 14);
    layout->addWidget(title);
    layout->addWidget(divider(this));

    auto *text = new QPlainTextEdit(this);
    text->setObjectName(QStringLiteral("licenseText"));
    readAsOneText(text);
    text->setAccessibleName(tr("License text"));
    text->setReadOnly(true);
    // Set after setReadOnly(), which replaces the interaction flags with its own choice.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setFrameShape(QFrame::NoFrame);
    // Kept visible at all times, so that the width reserved for it below is taken up whatever the
    // length of the text.
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text->setFont(Typography::monospaced(Typography::Style::Caption));
    text->document()->setDocumentMargin(14);
    text->setPlainText(licenseSheetText(license));
    // As wide as the texts' own lines, so that none is broken in two; a longer line still wraps at
    // the sheet's edge and keeps its own line breaks.
    const int columns = QFontMetrics(text->font()).horizontalAdvance(QString(kTextColumns, QLatin1Char('M')));
    // The 2 * 14 stands for the document margin set above and has to follow it; the last 4 is
    // slack against rounding. The font is fixed-pitch, so the width of a row of M's holds for
    // other Latin letters too.
    const int textWidth = columns + 2 * 14 + text->verticalScrollBar()->sizeHint().width() + 2 * text->frameWidth() + 4;
    // A small font doesn't make the sheet narrower than 460, while a larger one widens it.
    setFixedSize(std::max(460, textWidth), 560);
    layout->addWidget(text, 1);
    layout->addWidget(divider(this));

    auto *done = new QPushButton(tr("Done"), this);
    done->setAccessibleName(tr("Done"));
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(12, 12, 12, 12);
    buttons->addStretch();
    buttons->addWidget(done);
    buttons->addStretch();
    layout->addLayout(buttons);
    // Puts the focus on the button instead of the text, so Space closes the sheet as soon as it
    // opens.
    done->setFocus();
}

bool LicenseSheet::event(QEvent *event)
{
    // Esc and Ctrl+W close the sheet, not the About window it belongs to, whose own close keys
    // would otherwise also answer while the sheet has the focus.
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        // Both event types checked above are delivered as QKeyEvent, which makes the cast valid.
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Close) || (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier)) {
            // Accepting the ShortcutOverride tells Qt to deliver the key as an ordinary press
            // instead of firing a shortcut. The sheet is rejected only on that following press, so
            // one keystroke closes it once.
            event->accept();
            if (event->type() == QEvent::KeyPress)
                reject();
            return true;
        }
    }
    return QDialog::event(event);
}

// Each shorter constructor fills in one default and passes on to the next: this one the licences
// and the workspace as opener, the next the library table. Only the longest one sets up the
// window.
AboutView::AboutView(QWidget *parent)
    : AboutView(
        BundledLicense::all(), [](const QUrl &url) { Workspace::shared().openUrl(url); }, parent)
{
}

AboutView::AboutView(QList<BundledLicense> licenses, OpenUrl openUrl, QWidget *parent)
    : AboutView(std::move(licenses), std::move(openUrl), LinkedLibrary::all(), parent)
{
}

AboutView::AboutView(QList<BundledLicense> licenses, OpenUrl openUrl, QList<LinkedLibrary> libraries, QWidget *parent)
    : QScrollArea(parent), m_licenses(std::move(licenses)), m_openUrl(std::move(openUrl)),
      m_libraries(std::move(libraries))
{
    // Has to run before buildContent(), which loads the application icon and the logo from this
    // resource.
    initAboutResources();
    setWindowTitle(AboutMenuItem::titleText());
    setAccessibleName(AboutMenuItem::titleText());
    setFixedSize(kWidth, kHeight);
    setFrameShape(QFrame::NoFrame);
    // The window itself is no stop for Tab, only its links and buttons; it still scrolls to the
    // one that takes the focus, and its keys reach it from there.
    setFocusPolicy(Qt::NoFocus);
    // Lets the content take the viewport's width, so that long labels wrap; with the horizontal
    // bar off, wider content would be cut.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Comes last, since building reads the lists stored in the members. setWidget() also takes
    // ownership of the content, which is created without a parent.
    setWidget(buildContent());
}

void AboutView::linkTo(QPushButton *button, const QUrl &url)
{
    button->setToolTip(url.toDisplayString());
    // The URL is captured by value, as the caller's may be a temporary. The opener is looked up at
    // the click, and an empty one makes the click do nothing.
    connect(button, &QPushButton::clicked, this, [this, url] {
        if (m_openUrl)
            m_openUrl(url);
    });
}

QPushButton *AboutView::linkButton(const QString &title, const QUrl &url, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setAccessibleName(title);
    button->setMinimumHeight(28);
    // Expanding across, so the buttons of a row share its width: three in the first row, two in
    // the second.
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    linkTo(button, url);
    return button;
}

// Lays out one column from top to bottom: header, link buttons, acknowledgements panel, trademark
// notice. The children get the content or the panel as parent, so they go when the content goes.
QWidget *AboutView::buildContent()
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(20);

    // The header: icon, name, version, copyright and the maker's logo.
    auto *header = new QVBoxLayout;
    header->setSpacing(6);
    auto *icon = new QLabel(content);
    icon->setAccessibleName(tr("Application icon"));
    // Rendered for the screen's pixel ratio: at a ratio of 2 the pixmap has 208 pixels a side and
    // is still shown at 104.
    icon->setPixmap(QIcon(QStringLiteral(":/about/ripwell.svg")).pixmap(QSize(104, 104), devicePixelRatioF()));
    icon->setFixedSize(104, 104);
    header->addWidget(icon, 0, Qt::AlignHCenter);

    auto *name = plainLabel(appDisplayName(), content);
    name->setObjectName(QStringLiteral("appName"));
    QFont nameFont = Typography::font(Typography::Style::Title);
    nameFont.setBold(true);
    name->setFont(nameFont);
    header->addWidget(name, 0, Qt::AlignHCenter);

    auto *version = plainLabel(tr("Version %1").arg(appVersionString()), content);
    version->setObjectName(QStringLiteral("version"));
    version->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setTextColor(version, Colors::secondary(palette()));
    header->addWidget(version, 0, Qt::AlignHCenter);

    auto *copyright = plainLabel(QStringLiteral(RIPWELL_COPYRIGHT), content);
    copyright->setObjectName(QStringLiteral("copyright"));
    copyright->setFont(Typography::font(Typography::Style::Caption));
    setTextColor(copyright, Colors::secondary(palette()));
    // On one line at the usual font, on two where a larger one needs them, never past the window.
    copyright->setWordWrap(true);
    copyright->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Added without an alignment, unlike its neighbours, so that the label gets the column's full
    // width and wraps there; the centring is done by the label's own text alignment.
    header->addWidget(copyright);

    header->addSpacing(8);
    auto *logo = new LogoButton(content);
    logo->setAccessibleName(tr("Vantrel website"));
    linkTo(logo, AboutLinks::makerHome());
    header->addWidget(logo, 0, Qt::AlignHCenter);
    column->addLayout(header);

    // The maker's pages.
    auto *links = new QVBoxLayout;
    links->setSpacing(8);
    auto *firstRow = new QHBoxLayout;
    firstRow->setSpacing(8);
    firstRow->addWidget(linkButton(tr("Support"), AboutLinks::makerSupport(), content));
    firstRow->addWidget(linkButton(tr("App Page"), AboutLinks::appPage(), content));
    firstRow->addWidget(linkButton(tr("Website"), AboutLinks::makerHome(), content));
    auto *secondRow = new QHBoxLayout;
    secondRow->setSpacing(8);
    secondRow->addWidget(linkButton(tr("Privacy"), AboutLinks::privacy(), content));
    secondRow->addWidget(linkButton(tr("License"), AboutLinks::license(), content));
    links->addLayout(firstRow);
    links->addLayout(secondRow);
    column->addLayout(links);

    // The acknowledgements.
    auto *panel = new RoundedPanel(content);
    auto *panelColumn = new QVBoxLayout(panel);
    panelColumn->setContentsMargins(14, 14, 14, 14);
    panelColumn->setSpacing(10);
    auto *heading = plainLabel(tr("Acknowledgements"), panel);
    heading->setFont(Typography::font(Typography::Style::Headline));
    panelColumn->addWidget(heading);

    struct Link {
        QString title;
        QUrl url;
    };
    auto *sections = new QVBoxLayout;
    sections->setSpacing(14);
    // Captures by reference, which holds because it is called only within this function. The click
    // handlers made inside outlive it and so capture their data by value.
    auto addSection = [&](const QString &title, const QString &text, const QList<Link> &sectionLinks,
                          bool withLicenses) {
        auto *section = new QVBoxLayout;
        section->setSpacing(4);
        auto *titleLabel = plainLabel(title, panel);
        QFont titleFont = titleLabel->font();
        titleFont.setWeight(QFont::Medium);
        titleLabel->setFont(titleFont);
        section->addWidget(titleLabel);
        auto *textLabel = plainLabel(text, panel);
        textLabel->setWordWrap(true);
        textLabel->setFont(Typography::font(Typography::Style::Callout));
        setTextColor(textLabel, Colors::secondary(palette()));
        section->addWidget(textLabel);
        if (!sectionLinks.isEmpty()) {
            auto *row = new QHBoxLayout;
            row->setSpacing(12);
            for (const Link &link : sectionLinks) {
                auto *button = new QPushButton(link.title, panel);
                button->setAccessibleName(link.title);
                button->setFlat(true);
                button->setCursor(Qt::PointingHandCursor);
                button->setFont(Typography::font(Typography::Style::Callout));
                button->setMinimumHeight(28);
                button->setStyleSheet(
                    QStringLiteral("QPushButton { color: %1; border: none; padding: 0; text-align: left; }")
                        .arg(Colors::link(palette()).name()));
                linkTo(button, link.url);
                row->addWidget(button);
            }
            // The stretch takes the spare width and keeps the links together at the left.
            row->addStretch();
            section->addLayout(row);
        }
        if (withLicenses) {
            auto *row = new QHBoxLayout;
            row->setSpacing(8);
            for (const BundledLicense &license : m_licenses) {
                auto *button = new QPushButton(license.buttonTitle, panel);
                button->setAccessibleName(license.buttonTitle);
                // The button carries its own copy of the licence, so the handler doesn't depend on
                // the list's elements.
                connect(button, &QPushButton::clicked, this, [this, license] { showLicense(license); });
                row->addWidget(button);
            }
            row->addStretch();
            section->addLayout(row);
        }
        sections->addLayout(section);
    };

    // LAME's licence as the Libraries list gives it, which its copyright file on this system says.
    QString lameLicence;
    // Searches the list given to the view, not the built-in table, so the section and the library
    // row agree even when a caller supplies its own list.
    for (const LinkedLibrary &library : std::as_const(m_libraries)) {
        if (library.copyright.resource == QLatin1String("libmp3lame0"))
            lameLicence = library.licence;
    }
    // Reached when the list has no LAME entry or one without a licence; the file is then read
    // directly, and an unreadable one leaves the string empty.
    if (lameLicence.isEmpty())
        lameLicence =
            copyrightLicence(QStringLiteral(RIPWELL_COPYRIGHT_FOLDER "/libmp3lame0/copyright")).value_or(QString());
    addSection(
        tr("LAME MP3 Encoder %1").arg(lameVersionText()),
        tr("MP3 encoding uses LAME, a separate library covered by %1. Its source and build files are "
           "available below. LAME is a shared library of the system; installing another build of it "
           "changes the one the app uses.\n\n"
           "Copyright © 1999–2019 The LAME Project")
            .arg(lameLicence.isEmpty() ? tr("a free licence") : licenceInWords(lameLicence)),
        {{tr("LAME Project"), AboutLinks::lameProject()}, {tr("Source and Build Files"), AboutLinks::lameSources()}},
        true);
    addSection(
        QStringLiteral("MusicBrainz"),
        tr("Album information comes from MusicBrainz, an open music encyclopedia run by the MetaBrainz "
           "Foundation. Its core data is in the public domain (CC0), and other data is available under "
           "CC BY-NC-SA 3.0."),
        {{tr("MusicBrainz"), AboutLinks::musicBrainz()}, {tr("Data License"), AboutLinks::musicBrainzDataLicense()}},
        false);
    addSection(QStringLiteral("Cover Art Archive"),
               tr("Album covers come from the Cover Art Archive, a joint project of MetaBrainz and the Internet "
                  "Archive. Images remain the property of their rights holders."),
               {{tr("Cover Art Archive"), AboutLinks::coverArtArchive()}}, false);

    // Every library the program is built with, its licence and its copyright file.
    auto *libraries = new QVBoxLayout;
    libraries->setSpacing(4);
    auto *librariesTitle = plainLabel(tr("Libraries"), panel);
    QFont librariesFont = librariesTitle->font();
    librariesFont.setWeight(QFont::Medium);
    librariesTitle->setFont(librariesFont);
    libraries->addWidget(librariesTitle);
    auto *librariesText = plainLabel(tr("Ripwell is free software under the GNU General Public License, version 3 or "
                                        "later, and is built with these libraries:"),
                                     panel);
    librariesText->setWordWrap(true);
    librariesText->setFont(Typography::font(Typography::Style::Callout));
    setTextColor(librariesText, Colors::secondary(palette()));
    libraries->addWidget(librariesText);
    for (const LinkedLibrary &library : std::as_const(m_libraries)) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        // Both values go into one arg() call, which replaces the markers in a single pass, so a
        // percent marker inside a name isn't filled in by mistake.
        auto *label = plainLabel(tr("%1 — %2").arg(library.name, library.licence), panel);
        label->setObjectName(QStringLiteral("library"));
        label->setWordWrap(true);
        label->setFont(Typography::font(Typography::Style::Callout));
        row->addWidget(label, 1);
        auto *button = new QPushButton(library.copyright.buttonTitle, panel);
        // The visible text is the same on row after row, so the name read out adds the library, as
        // in "View License for TagLib".
        button->setAccessibleName(tr("%1 for %2").arg(library.copyright.buttonTitle, library.name));
        const BundledLicense copyright = library.copyright;
        connect(button, &QPushButton::clicked, this, [this, copyright] { showLicense(copyright); });
        // Stays level with the first line when the label beside it wraps.
        row->addWidget(button, 0, Qt::AlignTop);
        libraries->addLayout(row);
    }
    sections->addLayout(libraries);
    panelColumn->addLayout(sections);
    column->addWidget(panel);

    // The trademark notice.
    auto *notice = plainLabel(tr("Vantrel is a registered trademark of Vantrel. MusicBrainz is a trademark of the "
                                 "MetaBrainz Foundation. Other names are the property of their respective owners."),
                              content);
    notice->setWordWrap(true);
    notice->setAlignment(Qt::AlignHCenter);
    notice->setFont(Typography::font(Typography::Style::Caption2));
    setTextColor(notice, Colors::readableTertiary(palette()));
    column->addWidget(notice);
    // Spare height collects below the notice instead of spreading the parts above it.
    column->addStretch();
    return content;
}

// Replaces any open sheet with one for the given licence. m_license holds the choice for as long
// as its sheet is open and is reset when that sheet finishes.
void AboutView::showLicense(const BundledLicense &license)
{
    if (m_sheet) {
        // Only one sheet at a time: the one open gives way without clearing the new choice.
        LicenseSheet *old = m_sheet;
        // Cleared and disconnected before close(), because closing can emit finished at once, and
        // that must not reach the handler below while the sheets are being exchanged.
        m_sheet = nullptr;
        old->disconnect(this);
        old->close();
        old->deleteLater();
    }
    m_license = license;
    auto *sheet = new LicenseSheet(license, this);
    // The sheet deletes itself once closed, so nobody has to free it after Done or Esc.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    m_sheet = sheet;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // Compares with the sheet that was captured, so a finished signal from one already
        // replaced can't wipe the state of its successor.
        if (m_sheet == sheet) {
            m_sheet = nullptr;
            m_license.reset();
        }
    });
    // open() returns at once instead of waiting for the user, so the handler has to be connected
    // before it and the cleanup lives there.
    sheet->open();
}

// An empty openWindow is allowed and means that the item creates and shows its own view.
AboutMenuItem::AboutMenuItem(QObject *parent, OpenWindow openWindow)
    : QAction(titleText(), parent), m_openWindow(std::move(openWindow))
{
    // Tells Qt which entry this is, so that on macOS it moves to the application menu whatever its
    // title.
    setMenuRole(QAction::AboutRole);
    connect(this, &QAction::triggered, this, &AboutMenuItem::open);
}

AboutMenuItem::~AboutMenuItem()
{
    // The window is top-level and belongs to the item.
    delete m_window.data();
}

QString AboutMenuItem::titleText()
{
    return tr("About %1").arg(appDisplayName());
}

// A supplied function takes over completely, and no view is created then. Otherwise the first call
// builds the view and later calls bring the same one back.
void AboutMenuItem::open()
{
    if (m_openWindow) {
        m_openWindow();
        return;
    }
    if (!m_window) {
        auto *view = new AboutView;
        // Closing only hides the window, so the next call finds it with its content and scroll
        // position kept.
        view->setAttribute(Qt::WA_DeleteOnClose, false);
        addCloseShortcuts(view);
        m_window = view;
    }
    m_window->show();
    // show() does nothing for a window already visible, so raising and activating are what bring
    // it in front of the others.
    m_window->raise();
    m_window->activateWindow();
}

} // namespace ripwell
