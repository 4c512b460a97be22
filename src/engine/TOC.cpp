#include "engine/TOC.h"

#include "platform/RipwellText.h"

#include <QCoreApplication>
#include <QStringList>
#include <QVariantMap>

#include <openssl/evp.h>
#include <plist/plist.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace ripwell {

namespace {

// Keys of ".TOC.plist".
const QString kRawTOCKey = QStringLiteral("Format 0x02 TOC Data");
const QString kSessionsKey = QStringLiteral("Sessions");
const QString kLeadoutBlockKey = QStringLiteral("Leadout Block");
const QString kTrackArrayKey = QStringLiteral("Track Array");
const QString kPointKey = QStringLiteral("Point");
const QString kStartBlockKey = QStringLiteral("Start Block");
const QString kDataKey = QStringLiteral("Data");

constexpr qsizetype kRawHeaderBytes = 4;
constexpr qsizetype kRawDescriptorBytes = 11;
constexpr int kRawLeadoutPoint = 0xA2;
constexpr qint64 kFirstTrackNumber = 1;
constexpr qint64 kLastTrackNumber = 99;
// A property list nested deeper than this holds nothing a table of contents needs; the parser
// recurses once per level, so a deeper one is refused before it is parsed.
constexpr int kMaxPlistDepth = 32;
// Nothing on a CD lies beyond what the table's minute, second and frame bytes can address; the
// bound keeps every sum and product of sectors far from overflowing.
constexpr qint64 kMaxSector = 256 * 60 * kSectorsPerSecond + kLeadInSectors;

// The deepest nesting of elements in XML property-list text; comments, processing instructions,
// declarations and CDATA sections add none. Stops counting once `limit` is passed.
int xmlNestingDepth(const QByteArray &data, int limit)
{
    const auto skipPast = [&data](qsizetype from, const char *end) {
        const qsizetype at = data.indexOf(end, from);
        return at < 0 ? data.size() : at + qsizetype(std::strlen(end));
    };
    int depth = 0;
    int deepest = 0;
    qsizetype i = 0;
    while ((i = data.indexOf('<', i)) >= 0) {
        const QByteArray rest = QByteArray::fromRawData(data.constData() + i, data.size() - i);
        if (rest.startsWith("<!--")) {
            i = skipPast(i + 4, "-->");
        } else if (rest.startsWith("<![CDATA[")) {
            i = skipPast(i + 9, "]]>");
        } else if (rest.startsWith("<?")) {
            i = skipPast(i + 2, "?>");
        } else if (rest.startsWith("<!")) {
            i = skipPast(i + 2, ">");
        } else if (rest.startsWith("</")) {
            depth = std::max(0, depth - 1);
            i = skipPast(i + 2, ">");
        } else {
            const qsizetype close = data.indexOf('>', i + 1);
            if (close < 0)
                break;
            if (data.at(close - 1) != '/' && ++depth > deepest) {
                deepest = depth;
                if (deepest > limit)
                    break;
            }
            i = close + 1;
        }
    }
    return deepest;
}

// Checks a binary property list ("bplist00") for what its parser cannot take: nesting deeper
// than `limit` (or a cycle) and a UTF-16 string holding U+0000, on which it aborts the process.
// Objects are only looked at when reachable from the top; a structure that cannot be followed is
// refused as well.
bool binaryPlistIsParsable(const QByteArray &data, int limit)
{
    constexpr qsizetype kHeader = 8;
    constexpr qsizetype kTrailer = 32;
    const auto *bytes = reinterpret_cast<const quint8 *>(data.constData());
    const quint64 size = quint64(data.size());
    if (size < quint64(kHeader + kTrailer))
        return false;
    const auto readUInt = [bytes](quint64 at, int width) {
        quint64 value = 0;
        for (int k = 0; k < width; ++k)
            value = (value << 8) | bytes[at + quint64(k)];
        return value;
    };
    const quint8 *trailer = bytes + size - kTrailer;
    const int offsetSize = trailer[6];
    const int refSize = trailer[7];
    const quint64 objectCount = readUInt(size - kTrailer + 8, 8);
    const quint64 top = readUInt(size - kTrailer + 16, 8);
    const quint64 tableOffset = readUInt(size - kTrailer + 24, 8);
    const quint64 objectsEnd = size - kTrailer;
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || objectCount == 0 || objectCount > size
        || top >= objectCount || tableOffset < quint64(kHeader) || tableOffset > objectsEnd
        || objectCount > (objectsEnd - tableOffset) / quint64(offsetSize))
        return false;

    struct Object {
        quint64 childrenAt = 0; // offset of the first reference
        quint64 childCount = 0;
        int state = 0; // 0 unseen, 1 on the path, 2 done
        int height = 0;
    };
    std::vector<Object> objects(static_cast<size_t>(objectCount));

    // Reads the header of object `index`; false when it lies outside the data or holds a UTF-16
    // string with U+0000.
    const auto inspect = [&](quint64 index) {
        const quint64 at = readUInt(tableOffset + index * quint64(offsetSize), offsetSize);
        if (at < quint64(kHeader) || at >= tableOffset)
            return false;
        const int type = bytes[at] >> 4;
        quint64 length = bytes[at] & 0x0F;
        quint64 body = at + 1;
        if (length == 0x0F
            && (type == 0x4 || type == 0x5 || type == 0x6 || type == 0xA || type == 0xC || type == 0xD)) {
            if (body >= tableOffset || (bytes[body] >> 4) != 0x1)
                return false;
            const int width = 1 << (bytes[body] & 0x0F);
            if (width > 8 || body + 1 + quint64(width) > tableOffset)
                return false;
            length = readUInt(body + 1, width);
            body += 1 + quint64(width);
            if (length > size)
                return false;
        }
        Object &object = objects[size_t(index)];
        switch (type) {
        case 0x6:
            if (body + 2 * length > tableOffset)
                return false;
            for (quint64 k = 0; k < length; ++k)
                if (bytes[body + 2 * k] == 0 && bytes[body + 2 * k + 1] == 0)
                    return false;
            break;
        case 0xA:
        case 0xC:
        case 0xD: {
            const quint64 references = type == 0xD ? 2 * length : length;
            if (references > (tableOffset - body) / quint64(refSize))
                return false;
            object.childrenAt = body;
            object.childCount = references;
            break;
        }
        default:
            break;
        }
        return true;
    };

    // Depth-first over the references, each object once, without recursion.
    struct Step {
        quint64 index;
        quint64 next;
    };
    std::vector<Step> path;
    if (!inspect(top))
        return false;
    objects[size_t(top)].state = 1;
    path.push_back({top, 0});
    while (!path.empty()) {
        Step &step = path.back();
        Object &object = objects[size_t(step.index)];
        if (step.next == object.childCount) {
            object.state = 2;
            const int height = object.height + 1;
            path.pop_back();
            if (!path.empty()) {
                Object &parent = objects[size_t(path.back().index)];
                parent.height = std::max(parent.height, height);
            }
            continue;
        }
        const quint64 child = readUInt(object.childrenAt + step.next * quint64(refSize), refSize);
        ++step.next;
        if (child >= objectCount)
            return false;
        Object &target = objects[size_t(child)];
        if (target.state == 1)
            return false; // a cycle
        if (target.state == 2) {
            object.height = std::max(object.height, target.height + 1);
            continue;
        }
        if (path.size() >= size_t(limit) || !inspect(child))
            return false;
        target.state = 1;
        path.push_back({child, 0});
    }
    return true;
}

// True when the parser may be handed the data: it is bounded in nesting and free of the string
// forms the parser aborts on. The parser reads data that begins "bplist00" as the binary form and
// anything else as XML, so each is screened as the parser will read it.
bool plistIsParsable(const QByteArray &data)
{
    if (data.startsWith("bplist00"))
        return binaryPlistIsParsable(data, kMaxPlistDepth);
    // No XML document holds U+0000, not even as a character reference, but the parser keeps a NUL
    // byte inside a string's text and then aborts the process when the string is read.
    if (data.contains('\0'))
        return false;
    // The XML form nests the plist element, a value element and text elements around the values.
    return xmlNestingDepth(data, kMaxPlistDepth + 2) <= kMaxPlistDepth + 2;
}

struct PlistDeleter {
    void operator()(void *node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// Turns the parsed tree into Qt values: dictionaries to QVariantMap, arrays to QVariantList,
// integers to qint64, booleans to bool, data to QByteArray, strings to QString.
QVariant toVariant(plist_t node, int depth)
{
    if (!node || depth > kMaxPlistDepth)
        return {};
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        for (;;) {
            char *key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iter, &key, &value);
            if (!key)
                break;
            map.insert(QString::fromUtf8(key), toVariant(value, depth + 1));
            free(key);
        }
        free(iter);
        return map;
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t count = plist_array_get_size(node);
        for (uint32_t i = 0; i < count; ++i)
            list.append(toVariant(plist_array_get_item(node, i), depth + 1));
        return list;
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        // Negative integers come back as their two's complement.
        return QVariant::fromValue(qint64(value));
    }
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return QVariant::fromValue(value != 0);
    }
    case PLIST_DATA: {
        char *bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        QByteArray data(bytes, qsizetype(length));
        free(bytes);
        return data;
    }
    case PLIST_STRING: {
        // Read in place: the copying getter asserts that the string holds no NUL byte, and would
        // end the process over a string that slipped past the screen.
        uint64_t length = 0;
        const char *text = plist_get_string_ptr(node, &length);
        if (!text)
            return QString();
        return QString::fromUtf8(text, qsizetype(std::min<uint64_t>(length, std::strlen(text))));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return value;
    }
    default:
        return {};
    }
}

std::optional<qint64> integerValue(const QVariant &value)
{
    if (value.typeId() == QMetaType::LongLong)
        return value.toLongLong();
    return std::nullopt;
}

qint64 msfToSector(quint8 minute, quint8 second, quint8 frame)
{
    return qint64(minute) * 60 * kSectorsPerSecond + qint64(second) * kSectorsPerSecond + frame;
}

void sortByNumber(QList<TOC::Track> &tracks)
{
    std::stable_sort(tracks.begin(), tracks.end(),
                     [](const TOC::Track &a, const TOC::Track &b) { return a.number < b.number; });
}

QByteArray sha1(const QByteArray &data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.constData(), size_t(data.size()), digest, &length, EVP_sha1(), nullptr);
    return QByteArray(reinterpret_cast<const char *>(digest), int(length));
}

} // namespace

PropertyListError::PropertyListError()
    : Error(RipwellText::tr("The data couldn’t be read because it isn’t in the correct format."))
{
}

PropertyListError::PropertyListError(const QString &message) : Error(message)
{
}

TOC::ParseError::ParseError(Code code) : CodedError(code, messageFor(code))
{
}

QString TOC::ParseError::messageFor(Code code)
{
    switch (code) {
    case Code::unreadable:
        break;
    }
    return RipwellText::tr("The disc’s table of contents couldn’t be read.");
}

TOC TOC::fromPlistData(const QByteArray &plistData)
{
    plist_t root = nullptr;
    // The parser takes a 32-bit length; anything longer would be read cut short.
    if (!plistData.isEmpty() && quint64(plistData.size()) <= std::numeric_limits<uint32_t>::max()
        && plistIsParsable(plistData))
        plist_from_memory(plistData.constData(), uint32_t(plistData.size()), &root);
    PlistPtr owner(root);
    if (!root)
        throw PropertyListError();
    if (plist_get_node_type(root) != PLIST_DICT)
        throw ParseError(ParseErrorCode::unreadable);

    const QVariantMap top = toVariant(root, 0).toMap();
    owner.reset();

    const QVariant raw = top.value(kRawTOCKey);
    if (raw.typeId() == QMetaType::QByteArray) {
        if (auto toc = parseRawTOC(raw.toByteArray()))
            return *toc;
    }

    // The sessions count only when every one of them is a dictionary.
    QVariantList sessions;
    const QVariant sessionsValue = top.value(kSessionsKey);
    if (sessionsValue.typeId() == QMetaType::QVariantList) {
        sessions = sessionsValue.toList();
        const bool allDictionaries = std::all_of(
            sessions.cbegin(), sessions.cend(), [](const QVariant &v) { return v.typeId() == QMetaType::QVariantMap; });
        if (!allDictionaries)
            sessions.clear();
    }
    if (auto toc = parseSessions(sessions))
        return *toc;

    throw ParseError(ParseErrorCode::unreadable);
}

std::optional<TOC> TOC::parseRawTOC(const QByteArray &raw)
{
    if (raw.size() < kRawHeaderBytes + kRawDescriptorBytes)
        return std::nullopt;

    QList<Track> tracks;
    std::map<int, qint64> leadoutBySession;
    const auto *bytes = reinterpret_cast<const quint8 *>(raw.constData());
    for (qsizetype offset = kRawHeaderBytes; offset + kRawDescriptorBytes <= raw.size();
         offset += kRawDescriptorBytes) {
        const quint8 *d = bytes + offset;
        const int session = d[0];
        const int adr = d[1] >> 4;
        const int control = d[1] & 0x0F;
        const int point = d[3];
        if (adr != 1)
            continue;
        const qint64 sector = msfToSector(d[8], d[9], d[10]);
        if (point >= kFirstTrackNumber && point <= kLastTrackNumber)
            tracks.append(Track{point, sector, (control & 0x04) == 0});
        else if (point == kRawLeadoutPoint)
            leadoutBySession[session] = sector;
    }
    sortByNumber(tracks);
    if (tracks.isEmpty() || leadoutBySession.empty())
        return std::nullopt;
    TOC toc{tracks, leadoutBySession.rbegin()->second};
    if (!toc.isWellFormed())
        return std::nullopt;
    return toc;
}

std::optional<TOC> TOC::parseSessions(const QVariantList &sessions)
{
    qint64 leadout = 0;
    QList<Track> tracks;
    for (const QVariant &sessionValue : sessions) {
        const QVariantMap session = sessionValue.toMap();
        leadout = std::max(leadout, integerValue(session.value(kLeadoutBlockKey)).value_or(0));
        const QVariantList entries = session.value(kTrackArrayKey).toList();
        for (const QVariant &entryValue : entries) {
            if (entryValue.typeId() != QMetaType::QVariantMap)
                continue;
            const QVariantMap entry = entryValue.toMap();
            const auto point = integerValue(entry.value(kPointKey));
            const auto start = integerValue(entry.value(kStartBlockKey));
            if (!point || !start)
                continue;
            // A track number outside 1–99 cannot be a CD track; it would also break the
            // fixed-length disc-ID text and the two-digit file names.
            if (*point < kFirstTrackNumber || *point > kLastTrackNumber)
                continue;
            const QVariant data = entry.value(kDataKey);
            const bool isData = data.typeId() == QMetaType::Bool && data.toBool();
            tracks.append(Track{*point, *start, !isData});
        }
    }
    sortByNumber(tracks);
    if (tracks.isEmpty() || leadout <= 0)
        return std::nullopt;
    // Checked before the shift below, which must not overflow.
    if (leadout > kMaxSector)
        return std::nullopt;
    for (const Track &t : tracks)
        if (t.startSector < 0 || t.startSector > kMaxSector)
            return std::nullopt;
    if (tracks.first().startSector < kLeadInSectors) {
        for (Track &t : tracks)
            t.startSector += kLeadInSectors;
        leadout += kLeadInSectors;
    }
    TOC toc{tracks, leadout};
    if (!toc.isWellFormed())
        return std::nullopt;
    return toc;
}

bool TOC::isWellFormed() const
{
    if (tracks.isEmpty() || leadoutSector <= 0 || leadoutSector > kMaxSector + kLeadInSectors)
        return false;
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        const Track &t = tracks[i];
        if (t.number < kFirstTrackNumber || t.number > kLastTrackNumber || t.startSector < 0
            || t.startSector >= leadoutSector)
            return false;
        if (i > 0 && (t.number <= tracks[i - 1].number || t.startSector <= tracks[i - 1].startSector))
            return false;
    }
    // The audio session must end after its last track starts, also where a data session follows.
    const QList<Track> audio = audioTracks();
    return audio.isEmpty() || audio.last().startSector < discIDLeadout();
}

QList<TOC::Track> TOC::audioTracks() const
{
    QList<Track> audio;
    for (const Track &t : tracks) {
        if (t.isAudio)
            audio.append(t);
    }
    return audio;
}

qint64 TOC::discIDLeadout() const
{
    const QList<Track> audio = audioTracks();
    if (audio.isEmpty())
        return leadoutSector;
    const qint64 lastAudio = audio.last().number;
    for (const Track &t : tracks) {
        if (!t.isAudio && t.number > lastAudio)
            return t.startSector - kSessionGapSectors;
    }
    return leadoutSector;
}

qint64 TOC::sectorCount(qint64 trackNumber) const
{
    const QList<Track> audio = audioTracks();
    for (qsizetype i = 0; i < audio.size(); ++i) {
        if (audio[i].number != trackNumber)
            continue;
        const qint64 end = i + 1 < audio.size() ? audio[i + 1].startSector : discIDLeadout();
        return std::max<qint64>(0, end - audio[i].startSector);
    }
    return 0;
}

QString TOC::musicBrainzDiscID() const
{
    const QList<Track> audio = audioTracks();
    if (audio.isEmpty())
        return QString();

    // Hex fields are 32 bits wide, as the published algorithm writes them.
    QByteArray text = QString::asprintf("%02X%02X%08X", unsigned(quint8(audio.first().number)),
                                        unsigned(quint8(audio.last().number)), unsigned(quint32(discIDLeadout())))
                          .toLatin1();
    for (qint64 number = kFirstTrackNumber; number <= kLastTrackNumber; ++number) {
        qint64 start = 0;
        for (const Track &t : audio) {
            if (t.number == number) {
                start = t.startSector;
                break;
            }
        }
        text += QString::asprintf("%08X", unsigned(quint32(start))).toLatin1();
    }

    QByteArray id = sha1(text).toBase64();
    id.replace('+', '.').replace('/', '_').replace('=', '-');
    return QString::fromLatin1(id);
}

QString TOC::musicBrainzTOC() const
{
    const QList<Track> audio = audioTracks();
    if (audio.isEmpty())
        return QString();
    QStringList numbers{QString::number(audio.first().number), QString::number(audio.last().number),
                        QString::number(discIDLeadout())};
    for (const Track &t : audio)
        numbers.append(QString::number(t.startSector));
    return numbers.join(QLatin1Char('+'));
}

} // namespace ripwell
