#include "library/IndexReader.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace ripwell {

namespace {

using Json = nlohmann::json;

// One number as the parser reports it; an index number is read as a whole 64-bit integer or as a
// double.
struct Number {
    enum class Kind { integer, unsignedInteger, floating } kind;
    qint64 integer = 0;
    quint64 unsignedInteger = 0;
    double floating = 0;

    std::optional<qint64> asInteger() const
    {
        switch (kind) {
        case Kind::integer:
            return integer;
        case Kind::unsignedInteger:
            if (unsignedInteger > quint64(std::numeric_limits<qint64>::max()))
                return std::nullopt;
            return qint64(unsignedInteger);
        case Kind::floating:
            // A whole number written with a fraction or an exponent ("3.0", "1e3") still counts.
            if (!std::isfinite(floating) || std::trunc(floating) != floating || floating < -0x1p63
                || floating >= 0x1p63)
                return std::nullopt;
            return qint64(floating);
        }
        return std::nullopt;
    }
    double asDouble() const
    {
        switch (kind) {
        case Kind::integer:
            return double(integer);
        case Kind::unsignedInteger:
            return double(unsignedInteger);
        case Kind::floating:
            return floating;
        }
        return 0;
    }
};

class IndexSax : public nlohmann::json_sax<Json> {
public:
    std::optional<LibraryIndex> take()
    {
        if (!m_done)
            return std::nullopt;
        return std::move(m_index);
    }

    bool null() override { return scalar(Scalar::null); }
    bool boolean(bool value) override
    {
        m_bool = value;
        return scalar(Scalar::boolean);
    }
    bool number_integer(number_integer_t value) override
    {
        m_number = Number{Number::Kind::integer, value, 0, 0};
        return scalar(Scalar::number);
    }
    bool number_unsigned(number_unsigned_t value) override
    {
        m_number = Number{Number::Kind::unsignedInteger, 0, value, 0};
        return scalar(Scalar::number);
    }
    bool number_float(number_float_t value, const string_t &) override
    {
        m_number = Number{Number::Kind::floating, 0, 0, value};
        return scalar(Scalar::number);
    }
    bool string(string_t &value) override
    {
        m_string = &value;
        return scalar(Scalar::string);
    }
    bool binary(binary_t &) override { return false; }

    bool start_object(std::size_t) override
    {
        if (!enter())
            return false;
        switch (m_stack.empty() ? Where::top : m_stack.back()) {
        case Where::top:
            return push(Where::root);
        case Where::albums:
            m_album = AlbumFields{};
            return push(Where::album);
        case Where::tracks:
            m_track = TrackFields{};
            return push(Where::track);
        case Where::skipped:
            return push(Where::skipped);
        case Where::root:
        case Where::album:
        case Where::track:
            return m_field == Field::unknown && push(Where::skipped);
        }
        return false;
    }

    bool start_array(std::size_t) override
    {
        if (!enter())
            return false;
        switch (m_stack.empty() ? Where::top : m_stack.back()) {
        case Where::skipped:
            return push(Where::skipped);
        case Where::root:
            if (m_field == Field::albums) {
                m_index.albums.clear(); // a key given twice: the last one counts
                m_seenAlbums = true;
                return push(Where::albums);
            }
            return m_field == Field::unknown && push(Where::skipped);
        case Where::album:
            if (m_field == Field::tracks) {
                m_album.album.tracks.clear();
                m_album.tracks = true;
                return push(Where::tracks);
            }
            return m_field == Field::unknown && push(Where::skipped);
        case Where::track:
            return m_field == Field::unknown && push(Where::skipped);
        case Where::top:
        case Where::albums:
        case Where::tracks:
            return false;
        }
        return false;
    }

    bool key(string_t &name) override
    {
        const Where where = m_stack.back();
        if (where == Where::skipped)
            return true;
        m_field = fieldNamed(where, name);
        return true;
    }

    bool end_object() override
    {
        const Where where = m_stack.back();
        m_stack.pop_back();
        m_field = Field::none;
        switch (where) {
        case Where::root:
            m_done = m_seenAlbums && m_seenRoot && m_seenVersion;
            return m_done;
        case Where::album: {
            if (!m_album.folder || !m_album.title || !m_album.artist || !m_album.tracks)
                return false;
            m_album.album.folder = std::move(*m_album.folder);
            m_album.album.title = std::move(*m_album.title);
            m_album.album.artist = std::move(*m_album.artist);
            m_index.albums.append(std::move(m_album.album));
            return true;
        }
        case Where::track: {
            const TrackFields &t = m_track;
            if (!t.name || !t.number || !t.title || !t.artist || !t.duration || !t.size || !t.modified)
                return false;
            m_album.album.tracks.append(
                StoredTrack{*t.name, *t.number, *t.title, *t.artist, *t.duration, *t.size, *t.modified});
            return true;
        }
        default:
            return true;
        }
    }

    bool end_array() override
    {
        m_stack.pop_back();
        m_field = Field::none;
        return true;
    }

    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }

private:
    enum class Where { top, root, albums, album, tracks, track, skipped };
    enum class Field {
        none,
        unknown,
        albums,
        rippedHereOnly,
        root,
        version,
        folder,
        title,
        artist,
        cover,
        tracks,
        name,
        number,
        duration,
        size,
        modified,
    };
    enum class Scalar { null, boolean, number, string };

    struct AlbumFields {
        StoredAlbum album;
        std::optional<QString> folder, title, artist;
        bool tracks = false;
    };
    struct TrackFields {
        std::optional<QString> name, title, artist;
        std::optional<qint64> number, size;
        std::optional<double> duration, modified;
    };

    static Field fieldNamed(Where where, const std::string &name)
    {
        switch (where) {
        case Where::root:
            if (name == "albums")
                return Field::albums;
            if (name == "rippedHereOnly")
                return Field::rippedHereOnly;
            if (name == "root")
                return Field::root;
            if (name == "version")
                return Field::version;
            break;
        case Where::album:
            if (name == "folder")
                return Field::folder;
            if (name == "title")
                return Field::title;
            if (name == "artist")
                return Field::artist;
            if (name == "cover")
                return Field::cover;
            if (name == "tracks")
                return Field::tracks;
            break;
        case Where::track:
            if (name == "name")
                return Field::name;
            if (name == "number")
                return Field::number;
            if (name == "title")
                return Field::title;
            if (name == "artist")
                return Field::artist;
            if (name == "duration")
                return Field::duration;
            if (name == "size")
                return Field::size;
            if (name == "modified")
                return Field::modified;
            break;
        default:
            break;
        }
        return Field::unknown;
    }

    bool enter() const { return qsizetype(m_stack.size()) < kMaxOwnJsonDepth; }
    bool push(Where where)
    {
        m_stack.push_back(where);
        m_field = Field::none;
        return true;
    }

    QString text() const { return QString::fromUtf8(m_string->data(), qsizetype(m_string->size())); }

    std::optional<QString> stringValue(Scalar kind) const
    {
        if (kind != Scalar::string)
            return std::nullopt;
        return text();
    }

    // A value that is not an array or object; false ends the read.
    bool scalar(Scalar kind)
    {
        if (m_stack.empty())
            return false; // the document is no object
        const Where where = m_stack.back();
        if (where == Where::skipped)
            return true;
        if (where == Where::albums || where == Where::tracks)
            return false; // an entry that is no object
        const Field field = std::exchange(m_field, Field::none);
        switch (field) {
        case Field::unknown:
            return true;
        case Field::none:
        case Field::albums:
        case Field::tracks:
            return false;
        case Field::rippedHereOnly:
            if (kind == Scalar::boolean)
                m_index.rippedHereOnly = m_bool;
            else if (kind == Scalar::null)
                m_index.rippedHereOnly.reset();
            else
                return false;
            return true;
        case Field::root:
            if (kind != Scalar::string)
                return false;
            m_index.root = text();
            m_seenRoot = true;
            return true;
        case Field::version: {
            const auto version = kind == Scalar::number ? m_number.asInteger() : std::nullopt;
            if (!version)
                return false;
            m_index.version = *version;
            m_seenVersion = true;
            return true;
        }
        case Field::cover:
            if (kind == Scalar::string)
                m_album.album.cover = text();
            else if (kind == Scalar::null)
                m_album.album.cover.reset();
            else
                return false;
            return true;
        case Field::folder:
            return (m_album.folder = stringValue(kind)).has_value();
        case Field::title:
            if (where == Where::album)
                return (m_album.title = stringValue(kind)).has_value();
            return (m_track.title = stringValue(kind)).has_value();
        case Field::artist:
            if (where == Where::album)
                return (m_album.artist = stringValue(kind)).has_value();
            return (m_track.artist = stringValue(kind)).has_value();
        case Field::name:
            return (m_track.name = stringValue(kind)).has_value();
        case Field::number:
            return kind == Scalar::number && (m_track.number = m_number.asInteger()).has_value();
        case Field::size:
            return kind == Scalar::number && (m_track.size = m_number.asInteger()).has_value();
        case Field::duration:
            if (kind != Scalar::number)
                return false;
            m_track.duration = m_number.asDouble();
            return true;
        case Field::modified:
            if (kind != Scalar::number)
                return false;
            m_track.modified = m_number.asDouble();
            return true;
        }
        return false;
    }

    LibraryIndex m_index;
    std::vector<Where> m_stack;
    Field m_field = Field::none;
    AlbumFields m_album;
    TrackFields m_track;
    bool m_bool = false;
    Number m_number{Number::Kind::integer};
    string_t *m_string = nullptr;
    bool m_seenAlbums = false;
    bool m_seenRoot = false;
    bool m_seenVersion = false;
    bool m_done = false;
};

} // namespace

std::optional<LibraryIndex> readIndexText(const QByteArray &json)
{
    IndexSax sax;
    const auto *begin = reinterpret_cast<const unsigned char *>(json.constData());
    if (!Json::sax_parse(begin, begin + json.size(), &sax))
        return std::nullopt;
    return sax.take();
}

} // namespace ripwell
