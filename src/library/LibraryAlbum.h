#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace ripwell {

struct StoredAlbum;

// One audio file of a library album.
struct LibraryTrack {
    qint64 number = 0;
    QString title;
    QString artist;
    double duration = 0; // seconds
    QString format;      // the file name's extension in upper case ("MP3", "M4A", "FLAC"; empty without one)

    // The track's file. A track of the index keeps only its album folder (shared by all the
    // album's tracks) and its file name, and the URL is joined when a view asks for it.
    QUrl url() const;
    // The file given whole.
    void setUrl(const QUrl &url);
    // The file `name` (a plain file name, carried bytes and all) inside the folder.
    void setFile(const QUrl &folder, const QString &name);

    // A track is identified by its file.
    QUrl id() const { return url(); }

    // Text fields compare by canonical equivalence, so an NFC and an NFD spelling of one name are equal.
    bool operator==(const LibraryTrack &other) const;

private:
    QUrl m_folder;  // the album folder; the whole file URL when there is no name
    QString m_name; // the file name inside m_folder
};

// One album folder of the library.
struct LibraryAlbum {
    QUrl folder; // the album folder; the library folder itself for an album lying directly in it
    QString title;
    QString artist;
    std::optional<QUrl> coverFile; // a thumbnail in the store's Covers folder; it may have vanished since
    QList<LibraryTrack> tracks;    // in album order

    // The album folder's file-system path.
    QString id() const;

    bool operator==(const LibraryAlbum &other) const;

    // The album as the library shows it, built from an album of the stored index without touching
    // any file. `root` is the library folder, `coversFolder` the store's thumbnail folder.
    static LibraryAlbum fromStored(const StoredAlbum &stored, const QUrl &root, const QUrl &coversFolder);
};

// Equal records hash equally (canonically equivalent texts, and a duration of -0 like 0).
size_t qHash(const LibraryTrack &track, size_t seed = 0) noexcept;
size_t qHash(const LibraryAlbum &album, size_t seed = 0) noexcept;

} // namespace ripwell
