/*
 * Turns the JSON text of a library index into a LibraryIndex in one pass, without building a
 * document tree. Parser checks the grammar and reports each token to IndexSax, which keeps a stack
 * of the containers it is in and the key now waiting for its value, and fills the current track,
 * album and index from them. A false from either side stops the read at once, so the caller gets a
 * whole index or nothing. Strings pass between the two as views that last only until the next
 * string, and are copied when stored.
 */
#include "library/IndexReader.h"

#include "library/JsonText.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace ripwell {

namespace {

// One number as the parser reports it; an index number is read as a whole 64-bit integer or as a
// double.
struct Number {
    // Tells which of the three value fields counts; the other two stay zero.
    enum class Kind { integer, unsignedInteger, floating } kind;
    qint64 integer = 0;
    quint64 unsignedInteger = 0;
    double floating = 0;

    // Gives nothing when the value is not whole or does not fit a signed 64-bit integer, so
    // callers never see a rounded or wrapped number.
    std::optional<qint64> asInteger() const
    {
        switch (kind) {
        case Kind::integer:
            return integer;
        case Kind::unsignedInteger:
            if (unsignedInteger > quint64(std::numeric_limits<qint64>::max()))
                return std::nullopt;
            return qint64(unsignedInteger);
        // The upper bound is exclusive because 2^63 is exact as a double but one more than the
        // largest qint64, while -2^63 fits. The tests must come before the cast, which is
        // undefined for a value out of range. So 1e3 gives 1000, and 3.5 or 1e19 gives nothing.
        case Kind::floating:
            // A whole number written with a fraction or an exponent ("3.0", "1e3") still counts.
            if (!std::isfinite(floating) || std::trunc(floating) != floating || floating < -0x1p63
                || floating >= 0x1p63)
                return std::nullopt;
            return qint64(floating);
        }
        return std::nullopt;
    }
    // Accepts each kind, so a duration may be written 180 or 180.5. Integers beyond 2^53 may be
    // rounded.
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

// The receiver of the parser's events. Each event returns whether the read may go on, and after a
// false the half-filled state is of no use. Keys may come in any order, so required ones are
// checked only when their object closes.
class IndexSax {
public:
    // `albumsExpected`: room made for this many albums at once (a guess from the text's size).
    explicit IndexSax(qsizetype albumsExpected = 0) : m_albumsExpected(albumsExpected) { }

    // Moves the index out, so it is to be called once, after the parser has finished. Until the
    // root object has closed with its required keys there is nothing to take.
    std::optional<LibraryIndex> take()
    {
        if (!m_done)
            return std::nullopt;
        return std::move(m_index);
    }

    bool null() { return scalar(Scalar::null); }
    bool boolean(bool value)
    {
        m_bool = value;
        return scalar(Scalar::boolean);
    }
    bool number_integer(qint64 value)
    {
        m_number = Number{Number::Kind::integer, value, 0, 0};
        return scalar(Scalar::number);
    }
    bool number_unsigned(quint64 value)
    {
        m_number = Number{Number::Kind::unsignedInteger, 0, value, 0};
        return scalar(Scalar::number);
    }
    bool number_float(double value)
    {
        m_number = Number{Number::Kind::floating, 0, 0, value};
        return scalar(Scalar::number);
    }
    // Only the view is kept: its bytes belong to the parser, so scalar() must copy what it needs
    // before this returns.
    bool string(std::string_view value)
    {
        m_string = value;
        return scalar(Scalar::string);
    }
    // The place around the new object decides what it is: the first one is the root, one in the
    // albums array an album, one in a tracks array a track. Under a key it is accepted only where
    // the value may be anything, and its whole content is then skipped.
    bool start_object()
    {
        if (!enter())
            return false;
        switch (m_stack.empty() ? Where::top : m_stack.back()) {
        case Where::top:
            return push(Where::root);
        case Where::albums:
            // Starts from empty fields, so that a key missing here cannot be met by the value the
            // previous album left behind.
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
            return isPassedOver(m_field) && push(Where::skipped);
        }
        return false;
    }

    // Only "albums" in the root and "tracks" in an album open arrays that are read. An array under
    // an unknown key is skipped, while one under a known key such as "title", at the top, or
    // directly inside the albums or tracks array ends the read.
    bool start_array()
    {
        if (!enter())
            return false;
        switch (m_stack.empty() ? Where::top : m_stack.back()) {
        case Where::skipped:
            return push(Where::skipped);
        case Where::root:
            if (m_field == Field::albums) {
                m_index.albums.clear(); // a key given twice: the last one counts
                m_index.albums.reserve(m_albumsExpected);
                // Remembers that the key was there, as an empty albums array is valid but a
                // missing one is not.
                m_seenAlbums = true;
                return push(Where::albums);
            }
            return isPassedOver(m_field) && push(Where::skipped);
        case Where::album:
            if (m_field == Field::tracks) {
                m_album.album.tracks.clear();
                m_album.album.tracks.reserve(kTracksReserved); // an album's tracks, mostly, in one allocation
                m_album.tracks = true;
                return push(Where::tracks);
            }
            return isPassedOver(m_field) && push(Where::skipped);
        case Where::track:
            return isPassedOver(m_field) && push(Where::skipped);
        case Where::top:
        case Where::albums:
        case Where::tracks:
            return false;
        }
        return false;
    }

    // Relies on the parser calling it only inside an open object, so the stack is not empty. Names
    // inside skipped content are ignored, or a "title" deep in an unknown value would be taken for
    // a field.
    bool key(std::string_view name)
    {
        const Where where = m_stack.back();
        if (where == Where::skipped)
            return true;
        m_field = fieldNamed(where, name);
        return true;
    }

    // Closes the innermost object and checks that it was complete. The stack is popped first and
    // no key is left waiting, so the next event is judged by the container around it. A single
    // incomplete album or track ends the whole read.
    bool end_object()
    {
        const Where where = m_stack.back();
        m_stack.pop_back();
        m_field = Field::none;
        switch (where) {
        case Where::root:
            m_done = m_seenAlbums && m_seenRoot && m_seenVersion;
            // Done at the close because "rootBytes" may stand before or after "root". When the
            // bytes give no name, the plain text stays.
            if (m_rootBytes)
                m_index.root = nameFromBytesText(*m_rootBytes, m_index.root).value_or(m_index.root);
            return m_done;
        case Where::album: {
            // The cover may be missing. An empty tracks array passes, since the flag records the
            // key and not a count.
            if (!m_album.folder || !m_album.title || !m_album.artist || !m_album.tracks)
                return false;
            m_album.album.folder = std::move(*m_album.folder);
            if (m_album.folderBytes)
                m_album.album.folder =
                    nameFromBytesText(*m_album.folderBytes, m_album.album.folder).value_or(m_album.album.folder);
            m_album.album.title = std::move(*m_album.title);
            m_album.album.artist = std::move(*m_album.artist);
            // Only what the album holds stays taken: the room given up serves the next album.
            m_album.album.tracks.squeeze();
            m_index.albums.append(std::move(m_album.album));
            return true;
        }
        case Where::track: {
            TrackFields &t = m_track;
            if (!t.name || !t.number || !t.title || !t.artist || !t.duration || !t.size || !t.modified)
                return false;
            // The text is moved out only when there are no bytes; otherwise it is still needed as
            // the fallback.
            QString name =
                t.nameBytes ? nameFromBytesText(*t.nameBytes, *t.name).value_or(*t.name) : std::move(*t.name);
            // The track goes straight into the album being read, which is itself added to the
            // index when its own object closes.
            m_album.album.tracks.append(StoredTrack{std::move(name), *t.number, std::move(*t.title),
                                                    std::move(*t.artist), *t.duration, *t.size, *t.modified});
            return true;
        }
        default:
            return true;
        }
    }

    bool end_array()
    {
        m_stack.pop_back();
        m_field = Field::none;
        return true;
    }

private:
    // The kind of container on each stack level. "top" is never pushed: it stands for the empty
    // stack, before the root object. "skipped" covers objects and arrays alike, at whatever depth
    // inside an ignored value.
    enum class Where { top, root, albums, album, tracks, track, skipped };
    // "none" means no key is waiting for a value, "unknown" that one is but its value is to be
    // ignored.
    enum class Field {
        none,
        unknown,
        albums,
        rippedHereOnly,
        root,
        rootBytes,
        version,
        folder,
        folderBytes,
        title,
        artist,
        cover,
        tracks,
        name,
        nameBytes,
        number,
        duration,
        size,
        modified,
    };
    enum class Scalar { null, boolean, number, string };

    // An empty optional at the closing brace means the key was missing, which the default values
    // in StoredAlbum could not show.
    struct AlbumFields {
        StoredAlbum album;
        std::optional<QString> folder, title, artist;
        std::optional<QString> folderBytes; // the folder's own bytes, when they are not UTF-8
        bool tracks = false;
    };
    struct TrackFields {
        std::optional<QString> name, title, artist;
        std::optional<QString> nameBytes; // the name's own bytes, when they are not UTF-8
        std::optional<qint64> number, size;
        std::optional<double> duration, modified;
    };

    // Looks the key up by the object it stands in, matching case exactly. "title" and "artist"
    // give the same field for an album and a track, so scalar() must look at the place again;
    // "tracks" inside a track is unknown and passed over.
    static Field fieldNamed(Where where, std::string_view name)
    {
        switch (where) {
        case Where::root:
            if (name == "albums")
                return Field::albums;
            if (name == "rippedHereOnly")
                return Field::rippedHereOnly;
            if (name == "root")
                return Field::root;
            if (name == "rootBytes")
                return Field::rootBytes;
            if (name == "version")
                return Field::version;
            break;
        case Where::album:
            if (name == "folder")
                return Field::folder;
            if (name == "folderBytes")
                return Field::folderBytes;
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
            if (name == "nameBytes")
                return Field::nameBytes;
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

    // Fields whose value may be anything: unknown keys, and the bytes of a name, which a reader
    // can do without.
    static bool isPassedOver(Field field)
    {
        return field == Field::unknown || field == Field::folderBytes || field == Field::nameBytes
            || field == Field::rootBytes;
    }

    // Checked before each push, skipped containers included. This also bounds the recursion in
    // Parser::value, which goes one call deeper for each container opened as a first item.
    bool enter() const { return qsizetype(m_stack.size()) < kMaxOwnJsonDepth; }
    // Clears the key, which has been used up by the container now opening.
    bool push(Where where)
    {
        m_stack.push_back(where);
        m_field = Field::none;
        return true;
    }

    QString text() const { return QString::fromUtf8(m_string.data(), qsizetype(m_string.size())); }

    // The tracks of an album mostly name one artist, the album's own: one text serves them all.
    QString sharedArtist()
    {
        // Compares the raw bytes, so a repeated artist costs no conversion. The flag is needed
        // because an empty artist equals the initial empty buffer. Copies of a QString share their
        // data, so the returned text takes no new memory per track.
        if (!m_hasLastArtist || m_string != m_lastArtistBytes) {
            m_lastArtistBytes.assign(m_string);
            m_lastArtist = text();
            m_hasLastArtist = true;
        }
        return m_lastArtist;
    }

    // Gives nothing for a value of another kind. Required fields turn that into the end of the
    // read, the optional byte fields just stay empty.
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
        // Takes the key and clears it in one step, so that one key serves one value.
        const Field field = std::exchange(m_field, Field::none);
        switch (field) {
        case Field::unknown:
            return true;
        // A plain value where "albums" or "tracks" needs an array ends the read.
        case Field::none:
        case Field::albums:
        case Field::tracks:
            return false;
        // Null is a valid value that leaves the setting unset; when the key comes twice, a later
        // null also clears an earlier true or false.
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
        // Must be a whole number, so 2.0 is read as 2 while 2.5 or "2" ends the read. Which
        // versions are acceptable is not decided here.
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
            // Stores and tests in one expression: a value that is no string leaves the field empty
            // and returns false.
            return (m_album.folder = stringValue(kind)).has_value();
        // The bytes of a name that is not UTF-8 are an addition a reader may do without: any
        // other value is passed over, as an unknown key is.
        case Field::folderBytes:
            m_album.folderBytes = stringValue(kind);
            return true;
        case Field::nameBytes:
            m_track.nameBytes = stringValue(kind);
            return true;
        case Field::rootBytes:
            m_rootBytes = stringValue(kind);
            return true;
        case Field::title:
            // The field is shared by both kinds of object, so the container tells whose title this
            // is.
            if (where == Where::album)
                return (m_album.title = stringValue(kind)).has_value();
            return (m_track.title = stringValue(kind)).has_value();
        case Field::artist:
            if (kind != Scalar::string)
                return false;
            if (where == Where::album)
                m_album.artist = sharedArtist();
            else
                m_track.artist = sharedArtist();
            return true;
        case Field::name:
            return (m_track.name = stringValue(kind)).has_value();
        case Field::number:
            // The kind is tested first, because m_number still holds the previous number when the
            // value is something else.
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

    static constexpr qsizetype kTracksReserved = 16;
    qsizetype m_albumsExpected = 0;
    LibraryIndex m_index;
    // The open containers, outermost first; empty before the root object and after it has closed.
    std::vector<Where> m_stack;
    Field m_field = Field::none;
    AlbumFields m_album;
    TrackFields m_track;
    bool m_bool = false;
    Number m_number{Number::Kind::integer};
    // Points into the JSON text or the parser's buffer, valid only while the string event is being
    // handled.
    std::string_view m_string;
    bool m_hasLastArtist = false;
    std::string m_lastArtistBytes;
    QString m_lastArtist;
    std::optional<QString> m_rootBytes;
    bool m_seenAlbums = false;
    bool m_seenRoot = false;
    bool m_seenVersion = false;
    bool m_done = false;
};

// A JSON text read token by token into an IndexSax: strict JSON (RFC 8259), one value, nothing
// after it but white space. Strings without escapes are handed over in place.
class Parser {
public:
    // Keeps only pointers and a reference, so the text and the receiver must outlive the parser.
    Parser(const char *begin, const char *end, IndexSax &sax) : m_p(begin), m_end(end), m_sax(sax) { }

    // Reads the first value, then goes on from after each finished item until no container is
    // open. For {"a":[1,2]} the call to value() opens both levels and reads 1; the loop then takes
    // the comma and 2, closes the array, closes the object and ends. The stack holds just the
    // opening characters, which tell the closer to expect and whether a key must come first.
    bool run()
    {
        // Which container each open level is, and whether it is still waiting for its first item.
        std::vector<char> open;
        skipSpace();
        if (!value(open))
            return false;
        while (!open.empty()) {
            skipSpace();
            if (m_p == m_end)
                return false;
            const char closer = open.back() == '{' ? '}' : ']';
            if (*m_p == closer) {
                ++m_p;
                open.pop_back();
                if (!(closer == '}' ? m_sax.end_object() : m_sax.end_array()))
                    return false;
                continue;
            }
            if (*m_p != ',')
                return false;
            ++m_p;
            skipSpace();
            // After a comma an item must follow: {"a":1,} fails here for want of a quote, and [1,]
            // fails in value(), as a bracket starts no value.
            if (open.back() == '{' && !member())
                return false;
            if (!value(open))
                return false;
        }
        skipSpace();
        // Anything left after the one value makes the text invalid.
        return m_p == m_end;
    }

private:
    void skipSpace()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    // A key and its colon, the value still to come.
    bool member()
    {
        std::string_view name;
        // The key must be handed over at once, since a string value coming next may reuse the
        // buffer its view points to.
        if (!stringToken(name) || !m_sax.key(name))
            return false;
        skipSpace();
        if (m_p == m_end || *m_p != ':')
            return false;
        ++m_p;
        skipSpace();
        return true;
    }

    // One value; an object or array is opened (and closed at once when empty).
    bool value(std::vector<char> &open)
    {
        if (m_p == m_end)
            return false;
        switch (*m_p) {
        case '{':
        case '[': {
            const char opener = *m_p++;
            // The receiver is asked before going deeper, so its depth limit stops the recursion
            // below in time.
            if (!(opener == '{' ? m_sax.start_object() : m_sax.start_array()))
                return false;
            skipSpace();
            const char closer = opener == '{' ? '}' : ']';
            // An empty container is closed here and never reaches the stack in run(), which would
            // otherwise expect an item in it.
            if (m_p != m_end && *m_p == closer) {
                ++m_p;
                return opener == '{' ? m_sax.end_object() : m_sax.end_array();
            }
            open.push_back(opener);
            if (opener == '{' && !member())
                return false;
            // The first item; nesting is bounded by the reader's depth limit.
            return value(open);
        }
        case '"': {
            std::string_view text;
            return stringToken(text) && m_sax.string(text);
        }
        case 't':
            return literal("true") && m_sax.boolean(true);
        case 'f':
            return literal("false") && m_sax.boolean(false);
        case 'n':
            return literal("null") && m_sax.null();
        default:
            return number();
        }
    }

    // Compares the length first, so it never reads past the end. What follows the word is not
    // looked at: in [truex] the x is refused by run(), which wants a comma or a closer.
    bool literal(std::string_view word)
    {
        if (size_t(m_end - m_p) < word.size() || std::string_view(m_p, word.size()) != word)
            return false;
        m_p += word.size();
        return true;
    }

    // Walks the JSON grammar first and converts afterwards, because from_chars alone would also
    // take forms JSON forbids, such as inf or 1. with no digit behind the point.
    bool number()
    {
        const char *start = m_p;
        const char *p = m_p;
        bool integer = true;
        if (p != m_end && *p == '-')
            ++p;
        if (p == m_end || !isDigit(*p))
            return false;
        // A leading zero stands alone: of 01 only the 0 is taken, and the 1 left over makes the
        // caller fail.
        if (*p == '0')
            ++p;
        else
            while (p != m_end && isDigit(*p))
                ++p;
        if (p != m_end && *p == '.') {
            integer = false;
            ++p;
            if (p == m_end || !isDigit(*p))
                return false;
            while (p != m_end && isDigit(*p))
                ++p;
        }
        if (p != m_end && (*p == 'e' || *p == 'E')) {
            integer = false;
            ++p;
            if (p != m_end && (*p == '+' || *p == '-'))
                ++p;
            if (p == m_end || !isDigit(*p))
                return false;
            while (p != m_end && isDigit(*p))
                ++p;
        }
        m_p = p;
        // Values up to 9223372036854775807 are reported as signed and those above it, up to
        // 18446744073709551615, as unsigned. Anything larger, or below the signed minimum, falls
        // through to the double.
        if (integer) {
            if (*start == '-') {
                qint64 value = 0;
                const auto r = std::from_chars(start, p, value);
                if (r.ec == std::errc() && r.ptr == p)
                    return m_sax.number_integer(value);
            } else {
                quint64 value = 0;
                const auto r = std::from_chars(start, p, value);
                if (r.ec == std::errc() && r.ptr == p)
                    return value <= quint64(std::numeric_limits<qint64>::max()) ? m_sax.number_integer(qint64(value))
                                                                                : m_sax.number_unsigned(value);
            }
            // Too large for 64 bits: read as a double, like any JSON reader does.
        }
        double value = 0;
        const auto r = std::from_chars(start, p, value);
        if (r.ptr != p || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range))
            return false;
        // from_chars leaves the value untouched when it is out of range, so strtod tells the two
        // cases apart: 1e999 becomes infinity and 1e-999 zero. The copy gives strtod the
        // terminating NUL it needs.
        if (r.ec == std::errc::result_out_of_range)
            value = std::strtod(std::string(start, p).c_str(), nullptr);
        return m_sax.number_float(value);
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Reads exactly four hex digits in either case: 00e9 gives 14 * 16 + 9 = 233. On a bad digit
    // m_p has already moved on, which does not matter because the read ends.
    bool hex4(char32_t &unit)
    {
        if (m_end - m_p < 4)
            return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexValue(*m_p++);
            if (digit < 0)
                return false;
            unit = unit * 16 + char32_t(digit);
        }
        return true;
    }

    // Expects a code point that is no surrogate and at most 0x10FFFF, which the escape handling
    // ensures. U+00E9 takes the two-byte branch and gives C3 A9.
    void appendUtf8(char32_t c)
    {
        if (c < 0x80) {
            m_buffer += char(c);
        } else if (c < 0x800) {
            m_buffer += char(0xC0 | (c >> 6));
            m_buffer += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            m_buffer += char(0xE0 | (c >> 12));
            m_buffer += char(0x80 | ((c >> 6) & 0x3F));
            m_buffer += char(0x80 | (c & 0x3F));
        } else {
            m_buffer += char(0xF0 | (c >> 18));
            m_buffer += char(0x80 | ((c >> 12) & 0x3F));
            m_buffer += char(0x80 | ((c >> 6) & 0x3F));
            m_buffer += char(0x80 | (c & 0x3F));
        }
    }

    // Well-formed UTF-8 (RFC 3629): no overlong form, no surrogate, nothing above U+10FFFF.
    static bool isUtf8(std::string_view text)
    {
        const auto *p = reinterpret_cast<const unsigned char *>(text.data());
        const auto *end = p + text.size();
        while (p != end) {
            const unsigned char c = *p++;
            if (c < 0x80)
                continue;
            int following = 0;
            unsigned char low = 0x80, high = 0xBF; // the allowed range of the second byte
            // C0 and C1 are left out, as they could only begin overlong forms of ASCII characters.
            if (c >= 0xC2 && c <= 0xDF) {
                following = 1;
            } else if (c >= 0xE0 && c <= 0xEF) {
                following = 2;
                // The narrowed second byte shuts out what the lead byte alone cannot: after E0 and
                // F0 overlong forms, after ED the surrogates from U+D800, and after F4 everything
                // above U+10FFFF.
                if (c == 0xE0)
                    low = 0xA0;
                else if (c == 0xED)
                    high = 0x9F;
            } else if (c >= 0xF0 && c <= 0xF4) {
                following = 3;
                if (c == 0xF0)
                    low = 0x90;
                else if (c == 0xF4)
                    high = 0x8F;
            } else {
                return false;
            }
            // The length test must stay first, since it is what makes reading the second byte
            // valid at the end of the text.
            if (end - p < following || *p < low || *p > high)
                return false;
            for (int i = 1; i < following; ++i)
                if ((p[i] & 0xC0) != 0x80)
                    return false;
            p += following;
        }
        return true;
    }

    // A string at m_p (which must be a quote); its UTF-8 bytes, valid until the next string.
    // Bytes that are not UTF-8 end the read.
    bool stringToken(std::string_view &out)
    {
        if (m_p == m_end || *m_p != '"')
            return false;
        ++m_p;
        const char *start = m_p;
        // The common case: no escape before the closing quote.
        while (m_p != m_end && *m_p != '"' && *m_p != '\\' && static_cast<unsigned char>(*m_p) >= 0x20)
            ++m_p;
        // Either the text ran out before the closing quote or a raw control character stands in
        // the string, which JSON allows only as an escape.
        if (m_p == m_end || static_cast<unsigned char>(*m_p) < 0x20)
            return false;
        if (*m_p == '"') {
            // This view points into the JSON text itself, so nothing is copied for a string
            // without escapes.
            out = std::string_view(start, size_t(m_p - start));
            ++m_p;
            return isUtf8(out);
        }
        // m_p stands on the first backslash. The plain part before it is copied, and the rest is
        // decoded into the buffer byte by byte.
        m_buffer.assign(start, size_t(m_p - start));
        while (m_p != m_end) {
            const char c = *m_p++;
            if (c == '"') {
                out = m_buffer;
                // Checked on the decoded result, because the raw bytes copied between the escapes
                // have not been checked yet.
                return isUtf8(out);
            }
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                m_buffer += c;
                continue;
            }
            if (m_p == m_end)
                return false;
            switch (*m_p++) {
            case '"':
                m_buffer += '"';
                break;
            case '\\':
                m_buffer += '\\';
                break;
            case '/':
                m_buffer += '/';
                break;
            case 'b':
                m_buffer += '\b';
                break;
            case 'f':
                m_buffer += '\f';
                break;
            case 'n':
                m_buffer += '\n';
                break;
            case 'r':
                m_buffer += '\r';
                break;
            case 't':
                m_buffer += '\t';
                break;
            case 'u': {
                char32_t unit = 0;
                if (!hex4(unit))
                    return false;
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    // A high surrogate must be followed by its low half.
                    char32_t low = 0;
                    if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u')
                        return false;
                    m_p += 2;
                    if (!hex4(low) || low < 0xDC00 || low > 0xDFFF)
                        return false;
                    // Each half carries ten bits above the base 0x10000. For D83D and DE00 that is
                    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    // A low half with no high half before it names no character and has no UTF-8
                    // form.
                    return false;
                }
                appendUtf8(unit);
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }

    const char *m_p;
    const char *m_end;
    IndexSax &m_sax;
    // Holds the last string that had escapes. It is reused for the next one, which is why a view
    // handed out earlier goes stale.
    std::string m_buffer;
};

} // namespace

// Gives nothing for an empty text, broken JSON, or an index lacking a required key. The size of
// the text only sets how much room is reserved: 1048576 bytes make room for 512 albums, and more
// or fewer are read just the same.
std::optional<LibraryIndex> readIndexText(const QByteArray &json)
{
    // An album of ten tracks takes about two kilobytes of the text.
    IndexSax sax(json.size() / 2048);
    Parser parser(json.constData(), json.constData() + json.size(), sax);
    if (!parser.run())
        return std::nullopt;
    return sax.take();
}

} // namespace ripwell
