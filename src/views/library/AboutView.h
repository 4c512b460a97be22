#pragma once

#include <QAction>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QPushButton;

namespace ripwell {

// One licence text of the LAME library, read from where the system installed it.
struct BundledLicense {
    QString resource;    // the licence's identity
    QString title;       // shown as is at the top of its sheet
    QString buttonTitle; // the button that opens it
    QString path;        // the text file on this system
    QString website;     // the host the fallback sentence names; empty: the LAME project's

    // The LGPL and LAME's own notes, in the order the About window offers them.
    static QList<BundledLicense> all();

    // The file's text, read afresh at each call; none when it is missing, larger than
    // maxTextBytes or not valid UTF-8.
    std::optional<QString> text() const;

    bool operator==(const BundledLicense &) const = default;
};

// A library the program is linked with (or, for header-only code, built with), with the licence
// its copyright file on this system gives.
struct LinkedLibrary {
    QString name;             // as the project calls itself
    QString licence;          // short, as its Debian copyright file states it
    BundledLicense copyright; // that copyright file, read like the LAME texts

    // Every library, in the order the About window lists them.
    static QList<LinkedLibrary> all();

    bool operator==(const LinkedLibrary &) const = default;
};

// Licence files are small; anything larger is not the file we expect.
inline constexpr qint64 kMaxLicenseTextBytes = 1024 * 1024;

// The text of the licence file at `path`, under the rules of BundledLicense::text().
std::optional<QString> readLicenseText(const QString &path);

// The licence a Debian copyright file gives the whole of its package (its "Files: *"
// paragraph), written as SPDX writes it: "LGPL-2+" reads "LGPL-2.0-or-later". None when the file
// can't be read or gives no such licence.
std::optional<QString> copyrightLicence(const QString &copyrightPath);

// A licence identifier in words for a sentence: "LGPL-2.0-or-later" reads "the GNU Lesser General
// Public License, version 2 or later"; one it doesn't know stays as it is.
QString licenceInWords(const QString &licence);

// What the licence sheet shows: the licence's text, or the sentence that points to the project's
// site (the LAME project's unless the licence names another) when the text can't be read.
QString licenseSheetText(const BundledLicense &license);

// The addresses the About window links to; their hosts are settings of the build.
namespace AboutLinks {
QUrl makerHome();
QUrl makerSupport();
QUrl appPage();
QUrl privacy();
QUrl license();
// The program's own page, of which the privacy and licence pages are part.
QString projectPagePath();
QUrl lameProject();
QUrl lameSources();
QUrl musicBrainz();
QUrl musicBrainzDataLicense();
QUrl coverArtArchive();
QString lameProjectHost();
} // namespace AboutLinks

// The sheet that shows one licence text, with "Done" as its default button.
class LicenseSheet : public QDialog {
    Q_OBJECT
public:
    explicit LicenseSheet(const BundledLicense &license, QWidget *parent = nullptr);

    // Licence texts are laid out for this many columns; the text is shown that wide, so none of
    // their lines is broken in two.
    static constexpr int kTextColumns = 80;

    const BundledLicense &license() const { return m_license; }

protected:
    bool event(QEvent *event) override;

private:
    BundledLicense m_license;
};

// The About window's content: who made the program, its version, links to the maker's pages and
// the acknowledgements of the outside works it relies on.
class AboutView : public QScrollArea {
    Q_OBJECT
public:
    // Opens a link in the browser; replaceable so that tests see the address instead.
    using OpenUrl = std::function<void(const QUrl &)>;

    explicit AboutView(QWidget *parent = nullptr);
    AboutView(QList<BundledLicense> licenses, OpenUrl openUrl, QWidget *parent = nullptr);
    AboutView(QList<BundledLicense> licenses, OpenUrl openUrl, QList<LinkedLibrary> libraries,
              QWidget *parent = nullptr);

    // The licence whose sheet is open, or none.
    std::optional<BundledLicense> license() const { return m_license; }
    LicenseSheet *licenseSheet() const { return m_sheet; }

    // Opens the sheet of `license`, replacing one already open.
    void showLicense(const BundledLicense &license);

    static constexpr int kWidth = 500;
    static constexpr int kHeight = 680;

private:
    QWidget *buildContent();
    // The button opens `url`, which its tooltip shows.
    void linkTo(QPushButton *button, const QUrl &url);
    QPushButton *linkButton(const QString &title, const QUrl &url, QWidget *parent);

    QList<BundledLicense> m_licenses;
    OpenUrl m_openUrl;
    QList<LinkedLibrary> m_libraries;
    std::optional<BundledLicense> m_license;
    QPointer<LicenseSheet> m_sheet;
};

// The application menu's "About Ripwell" command. It opens the one About window, and brings the
// same window back to the front when it is chosen again.
class AboutMenuItem : public QAction {
    Q_OBJECT
public:
    // Opens the About window; empty: the item keeps the window itself.
    using OpenWindow = std::function<void()>;

    explicit AboutMenuItem(QObject *parent = nullptr, OpenWindow openWindow = {});
    ~AboutMenuItem() override;

    // The window the item opened, while it exists.
    QWidget *window() const { return m_window; }

    // "About " and the application name.
    static QString titleText();

private:
    void open();

    OpenWindow m_openWindow;
    QPointer<QWidget> m_window;
};

} // namespace ripwell
