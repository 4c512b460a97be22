#include "engine/TOC.h"

#include <QCoreApplication>
#include <QStringList>
#include <QVariantMap>

#include <openssl/evp.h>
#include <plist/plist.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>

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
// A property list nested deeper than this holds nothing a table of contents needs.
constexpr int kMaxPlistDepth = 32;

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
        char *text = nullptr;
        plist_get_string_val(node, &text);
        QString string = QString::fromUtf8(text);
        free(text);
        return string;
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
    : Error(QCoreApplication::translate("Ripwell",
                                        "The data couldn’t be read because it isn’t in the correct format."))
{
}

TOC::ParseError::ParseError(Code code) : CodedError(code, messageFor(code)) {}

QString TOC::ParseError::messageFor(Code code)
{
    switch (code) {
    case Code::unreadable:
        break;
    }
    return QCoreApplication::translate("Ripwell", "The disc’s table of contents couldn’t be read.");
}

TOC TOC::fromPlistData(const QByteArray &plistData)
{
    plist_t root = nullptr;
    // The parser takes a 32-bit length; anything longer would be read cut short.
    if (!plistData.isEmpty() && quint64(plistData.size()) <= std::numeric_limits<uint32_t>::max())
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
        const bool allDictionaries = std::all_of(sessions.cbegin(), sessions.cend(), [](const QVariant &v) {
            return v.typeId() == QMetaType::QVariantMap;
        });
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
    return TOC{tracks, leadoutBySession.rbegin()->second};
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
    if (tracks.first().startSector < kLeadInSectors) {
        for (Track &t : tracks)
            t.startSector += kLeadInSectors;
        leadout += kLeadInSectors;
    }
    return TOC{tracks, leadout};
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
                                        unsigned(quint8(audio.last().number)),
                                        unsigned(quint32(discIDLeadout()))).toLatin1();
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
