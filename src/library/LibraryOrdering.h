#pragma once

#include "library/LibraryAlbum.h"
#include "library/LibraryStore.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace ripwell {

// The canonically composed (NFC) form; canonically equivalent strings share it.
QString canonicalForm(const QString &text);
bool canonicallyEqual(const QString &a, const QString &b);

// Plain order: Unicode scalar values of the NFC forms, no locale, no case folding
// ("Zebra" before "apple"; a proper prefix first). Negative, zero or positive.
int plainCompare(const QString &a, const QString &b);
inline bool plainLess(const QString &a, const QString &b)
{
    return plainCompare(a, b) < 0;
}

// The file browser's order in the user's locale: case ignored, digit runs by value
// ("Volume 2" before "Volume 10"). Negative, zero or positive. Safe on any thread.
int localizedStandardCompare(const QString &a, const QString &b);

// Albums as shown: by title in localized standard order, then by folder path in plain order.
bool albumPrecedes(const LibraryAlbum &a, const LibraryAlbum &b);
// Tracks of one album: by number, then by file name in plain order.
bool trackPrecedes(const StoredTrack &a, const StoredTrack &b);

// Stable sorts by the rules above.
void sortAlbums(QList<LibraryAlbum> &albums);
void sortTracks(QList<StoredTrack> &tracks);
void sortStoredAlbums(QList<StoredAlbum> &albums); // by folder, plain order
void sortPlain(QStringList &strings);

} // namespace ripwell
