#include "library/LibraryOrdering.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>

namespace ripwell {

QString canonicalForm(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C);
}

bool canonicallyEqual(const QString &a, const QString &b)
{
    return a == b || canonicalForm(a) == canonicalForm(b);
}

namespace {

// The scalar value at `index`, moving `index` past it; a lone surrogate stands for itself.
char32_t scalarAt(const QString &text, qsizetype &index)
{
    const QChar c = text.at(index++);
    if (c.isHighSurrogate() && index < text.size() && text.at(index).isLowSurrogate())
        return QChar::surrogateToUcs4(c, text.at(index++));
    return c.unicode();
}

} // namespace

int plainCompare(const QString &a, const QString &b)
{
    const QString ca = canonicalForm(a);
    const QString cb = canonicalForm(b);
    // UTF-16 code units order surrogate pairs below U+E000..U+FFFF; walking code points gives
    // the order of the scalar values.
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < ca.size() && j < cb.size()) {
        const char32_t x = scalarAt(ca, i);
        const char32_t y = scalarAt(cb, j);
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (i < ca.size())
        return 1;
    if (j < cb.size())
        return -1;
    return 0;
}

namespace {

QCollator makeCollator()
{
    // The C locale collates by code units only, without numeric or case-blind comparison; the
    // language-neutral (English) collation is the nearest locale-aware order for it.
    const QLocale locale = QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale();
    QCollator collator{locale};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    collator.setIgnorePunctuation(false);
    return collator;
}

} // namespace

int localizedStandardCompare(const QString &a, const QString &b)
{
    // A collator per thread: the scanner sorts on worker threads while the views may sort too.
    thread_local QLocale locale;
    thread_local QCollator collator = makeCollator();
    if (locale != QLocale()) {
        locale = QLocale();
        collator = makeCollator();
    }
    const int result = collator.compare(a, b);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

bool albumPrecedes(const LibraryAlbum &a, const LibraryAlbum &b)
{
    const int byTitle = localizedStandardCompare(a.title, b.title);
    if (byTitle != 0)
        return byTitle < 0;
    const QString pathA = a.id();
    const QString pathB = b.id();
    if (pathA == pathB)
        return false;
    return plainLess(pathA, pathB);
}

bool trackPrecedes(const StoredTrack &a, const StoredTrack &b)
{
    if (a.number != b.number)
        return a.number < b.number;
    return plainLess(a.name, b.name);
}

void sortAlbums(QList<LibraryAlbum> &albums)
{
    std::stable_sort(albums.begin(), albums.end(), albumPrecedes);
}

void sortTracks(QList<StoredTrack> &tracks)
{
    std::stable_sort(tracks.begin(), tracks.end(), trackPrecedes);
}

void sortStoredAlbums(QList<StoredAlbum> &albums)
{
    std::stable_sort(albums.begin(), albums.end(),
                     [](const StoredAlbum &a, const StoredAlbum &b) { return plainLess(a.folder, b.folder); });
}

void sortPlain(QStringList &strings)
{
    std::stable_sort(strings.begin(), strings.end(), plainLess);
}

} // namespace ripwell
