/*
 * Lays a disc out as tracks on one running sector position and turns that description into the
 * bytes a mounted volume would hold. makeDisc fixes the numbers and audio; rawTOC and
 * sessionsArray both derive their tables from the same FixtureDisc, so the two forms agree with
 * each other. writeCDVolume drives the rest: tocPlist picks the table forms and passes them to
 * encodePlist, and aiffFile wraps each audio track's PCM. Sector values stay on the MSF scale
 * throughout, except where sessionsArray subtracts its block offset. There is no shared state;
 * each step works from its arguments.
 */
#include "support/CDVolumeFixture.h"

#include <QDir>
#include <QFile>
#include <QVariantMap>

#include <plist/plist.h>

#include <algorithm>
#include <cstdlib>

namespace ripwell::testsupport {

namespace {

// Keeps only the low 16 bits of v and drops higher ones silently. appendBE32 relies on this when
// it passes its two halves, high half first.
void appendBE16(QByteArray &out, quint32 v)
{
    out.append(char((v >> 8) & 0xFF));
    out.append(char(v & 0xFF));
}

void appendBE32(QByteArray &out, quint32 v)
{
    appendBE16(out, v >> 16);
    appendBE16(out, v & 0xFFFF);
}

// The cast to quint16 comes before the shift so that a negative sample keeps its two's complement
// bits: -2 is written as FE FF.
void appendLE16(QByteArray &out, qint16 v)
{
    out.append(char(quint16(v) & 0xFF));
    out.append(char((quint16(v) >> 8) & 0xFF));
}

// Bytes 4 to 7 keep their zero fill. The numbers go in as plain binary, not BCD, so track 12 is
// stored as 0x0C.
QByteArray descriptorBytes(int session, int adr, int control, int point, int pmin, int psec, int pframe)
{
    QByteArray d(11, '\0');
    d[0] = char(session);
    // ADR takes the high nibble and CONTROL the low one: ADR 1 with CONTROL 4 gives 0x14.
    d[1] = char(((adr & 0x0F) << 4) | (control & 0x0F));
    d[2] = 0; // TNO: always 0 in the lead-in
    d[3] = char(point);
    d[8] = char(pmin);
    d[9] = char(psec);
    d[10] = char(pframe);
    return d;
}

// Recurses through maps and lists and returns nullptr for a type it doesn't handle. A dict or
// array takes over the nodes put into it, so the caller frees only the root.
plist_t toPlist(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            // A value that can't be converted loses its key as well, so the dict never receives a
            // null node.
            if (plist_t item = toPlist(it.value()))
                plist_dict_set_item(dict, it.key().toUtf8().constData(), item);
        }
        return dict;
    }
    case QMetaType::QVariantList: {
        plist_t array = plist_new_array();
        for (const QVariant &item : value.toList()) {
            // A skipped item leaves no placeholder, so later items move down by one index.
            if (plist_t node = toPlist(item))
                plist_array_append_item(array, node);
        }
        return array;
    }
    case QMetaType::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return plist_new_uint(uint64_t(value.toLongLong()));
    case QMetaType::Double:
        return plist_new_real(value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        // The length is passed along because the bytes may contain zeros, as a raw table of
        // contents does.
        return plist_new_data(bytes.constData(), uint64_t(bytes.size()));
    }
    case QMetaType::QString:
        return plist_new_string(value.toString().toUtf8().constData());
    default:
        return nullptr;
    }
}

} // namespace

QList<FixtureTrack> FixtureDisc::audioTracks() const
{
    QList<FixtureTrack> audio;
    for (const FixtureTrack &t : tracks) {
        if (t.isAudio)
            audio.append(t);
    }
    return audio;
}

// The pointer refers to an element of `tracks`, so it is valid only while that list lives
// unchanged. An unknown number gives nullptr.
const FixtureTrack *FixtureDisc::track(qint64 number) const
{
    for (const FixtureTrack &t : tracks) {
        if (t.number == number)
            return &t;
    }
    return nullptr;
}

// This is the highest session number, not a count of distinct ones: tracks in sessions 1 and 3
// alone would give 3. A disc without tracks still gives 1.
int FixtureDisc::sessionCount() const
{
    int sessions = 1;
    for (const FixtureTrack &t : tracks)
        sessions = std::max(sessions, t.session);
    return sessions;
}

qint64 FixtureDisc::discIDLeadout() const
{
    return audioSessionLeadout;
}

QByteArray synthesizePCM(qint64 trackNumber, qint64 sectorCount)
{
    // Integer-only synthesis, so the bytes are the same on every machine.
    QByteArray pcm;
    pcm.reserve(sectorCount * kBytesPerSector);
    const qint64 frames = sectorCount * kFramesPerSector;
    // Periods are in whole frames, so pitches are rounded: track 1 gets 44100 / 275 = 160 on the
    // left and 44100 / 370 = 119 on the right. Up to track 99 the periods stay at 7 or more, which
    // keeps the modulo valid and the peaks within 16 bits.
    const qint64 leftPeriod = 44100 / (220 + 55 * trackNumber);
    const qint64 rightPeriod = 44100 / (330 + 40 * trackNumber);
    quint32 noise = quint32(0x9E3779B9u * quint32(trackNumber + 1));
    // Rises from -12000 at phase 0 and falls back over one period. With period 160, phase 40 gives
    // 0 and phase 80 gives 12000. An odd period peaks a little higher because half is rounded
    // down: 119 reaches 12406.
    auto triangle = [](qint64 i, qint64 period) {
        const qint64 phase = i % period;
        const qint64 half = period / 2;
        const qint64 ramp = phase < half ? phase : period - phase; // 0 … half
        return (ramp * 2 * 12000) / std::max<qint64>(half, 1) - 12000;
    };
    for (qint64 i = 0; i < frames; ++i) {
        // Unsigned arithmetic wraps at 32 bits, which this generator depends on. Its top byte is
        // used because the low bits of such a sequence repeat quickly; the jitter then runs from
        // -128 to 127.
        noise = noise * 1664525u + 1013904223u;
        const qint64 jitter = qint64((noise >> 24) & 0xFF) - 128;
        appendLE16(pcm, qint16(triangle(i, leftPeriod) + jitter));
        appendLE16(pcm, qint16(triangle(i, rightPeriod) - jitter));
    }
    return pcm;
}

FixtureDisc makeDisc(DiscLayout layout, const QList<qint64> &audioSectorCounts, qint64 dataSectorCount,
                     bool synthesizeAudio)
{
    FixtureDisc disc;
    disc.layout = layout;
    disc.albumTitle = QStringLiteral("Fixture Album");
    disc.albumPerformer = QStringLiteral("Fixture Artist");

    // `position` and `number` advance with every track added, so the order in which tracks are
    // added decides their start sectors and numbers.
    qint64 position = kMSFOffset;
    qint64 number = 1;
    auto addData = [&](int session) {
        FixtureTrack data;
        data.number = number++;
        data.isAudio = false;
        data.session = session;
        data.startSector = position;
        data.sectorCount = dataSectorCount;
        disc.tracks.append(data);
        position += dataSectorCount;
    };

    // The data track must go in before the audio to become track 1. With the default lengths it
    // covers sectors 150 to 449, and the first audio track is number 2 at 450.
    if (layout == DiscLayout::dataFirst)
        addData(1);
    for (qsizetype i = 0; i < audioSectorCounts.size(); ++i) {
        FixtureTrack t;
        t.number = number++;
        t.startSector = position;
        t.sectorCount = audioSectorCounts[i];
        if (synthesizeAudio)
            t.pcm = synthesizePCM(t.number, t.sectorCount);
        // The first audio track carries no title ("1 Audio Track.aiff"), the others do.
        if (i == 1)
            t.title = QStringLiteral("Song");
        else if (i > 1)
            t.title = QStringLiteral("Song %1").arg(t.number);
        t.performer = QStringLiteral("Performer %1").arg(t.number);
        disc.tracks.append(t);
        position += t.sectorCount;
    }
    // Taken before the session gap is added. With the default lengths it is 150 + 582 = 732; on an
    // enhanced disc the data track then starts at 12132 and the final lead-out is 12432. For the
    // other layouts both lead-outs are equal.
    disc.audioSessionLeadout = position;
    if (layout == DiscLayout::enhanced) {
        position += kSessionGap;
        addData(2);
    }
    disc.leadoutSector = position;
    return disc;
}

// `sector` must already be on the MSF scale, as no offset is added. At 75 sectors a second and
// 4500 a minute, sector 12132 becomes 2:41:57.
QByteArray rawDescriptor(int session, int adr, int control, int point, qint64 sector)
{
    return descriptorBytes(session, adr, control, point, int(sector / 4500), int((sector / 75) % 60), int(sector % 75));
}

QByteArray rawTOCFromDescriptors(const QList<QByteArray> &descriptors, int firstSession, int lastSession)
{
    QByteArray body;
    for (const QByteArray &d : descriptors)
        body += d;
    QByteArray raw;
    // The length counts the two session bytes and the descriptors but not itself. Three audio
    // tracks make 6 descriptors of 11 bytes, so the field holds 68 and the whole table is 70
    // bytes.
    appendBE16(raw, quint32(body.size() + 2));
    raw.append(char(firstSession));
    raw.append(char(lastSession));
    return raw + body;
}

QByteArray rawTOC(const FixtureDisc &disc)
{
    constexpr int kControlData = 0x04;
    QList<QByteArray> descriptors;
    const int sessions = disc.sessionCount();
    for (int session = 1; session <= sessions; ++session) {
        QList<FixtureTrack> inSession;
        for (const FixtureTrack &t : disc.tracks) {
            if (t.session == session)
                inSession.append(t);
        }
        // sessionCount returns the highest number, so a session in between may have no tracks;
        // first() and last() below need at least one.
        if (inSession.isEmpty())
            continue;
        const FixtureTrack &first = inSession.first();
        const FixtureTrack &last = inSession.last();
        // The disc stores just two lead-outs, which covers the one or two sessions makeDisc
        // creates.
        const qint64 leadout = session == sessions ? disc.leadoutSector : disc.audioSessionLeadout;
        // A0 takes its CONTROL from the session's first track, A1 and A2 from its last, so in a
        // dataFirst table A0 is marked as data and the other two as audio.
        const int firstControl = first.isAudio ? 0 : kControlData;
        const int lastControl = last.isAudio ? 0 : kControlData;
        // A0: first track number; PSEC is the disc type (0x20 for the CD-XA data session).
        descriptors.append(
            descriptorBytes(session, 1, firstControl, 0xA0, int(first.number), session > 1 ? 0x20 : 0x00, 0));
        descriptors.append(descriptorBytes(session, 1, lastControl, 0xA1, int(last.number), 0, 0));
        descriptors.append(rawDescriptor(session, 1, lastControl, 0xA2, leadout));
        for (const FixtureTrack &t : inSession)
            descriptors.append(rawDescriptor(session, 1, t.isAudio ? 0 : kControlData, int(t.number), t.startSector));
        // With the default lengths this points to 732 + 11400 = 12132, exactly where makeDisc
        // starts the data track.
        if (session < sessions) {
            // B0 (ADR 5): where the next session may start; the table parser must pass it over.
            descriptors.append(rawDescriptor(session, 5, 0, 0xB0, leadout + kSessionGap));
        }
    }
    return rawTOCFromDescriptors(descriptors, 1, sessions);
}

QVariantList sessionsArray(const FixtureDisc &disc, qint64 blockOffset)
{
    QVariantList sessions;
    const int count = disc.sessionCount();
    for (int session = 1; session <= count; ++session) {
        QVariantList trackArray;
        qint64 firstNumber = 0;
        qint64 lastNumber = 0;
        for (const FixtureTrack &t : disc.tracks) {
            if (t.session != session)
                continue;
            // Zero stands for "not set yet", which works because makeDisc numbers tracks from 1.
            // Track order in the disc decides which number is first and which is last.
            if (!firstNumber)
                firstNumber = t.number;
            lastNumber = t.number;
            trackArray.append(QVariantMap{
                {QStringLiteral("Point"), t.number},
                {QStringLiteral("Start Block"), t.startSector - blockOffset},
                {QStringLiteral("Data"), !t.isAudio},
                {QStringLiteral("Session Number"), qint64(session)},
                {QStringLiteral("Pre-Emphasis"), false},
                {QStringLiteral("Digital Copy Permitted"), false},
            });
        }
        const qint64 leadout = session == count ? disc.leadoutSector : disc.audioSessionLeadout;
        // Unlike in rawTOC, a session without tracks is still listed here, with 0 for both track
        // numbers and an empty array.
        sessions.append(QVariantMap{
            {QStringLiteral("First Track"), firstNumber},
            {QStringLiteral("Last Track"), lastNumber},
            {QStringLiteral("Leadout Block"), leadout - blockOffset},
            {QStringLiteral("Session Number"), qint64(session)},
            {QStringLiteral("Session Type"), qint64(session > 1 ? 2 : 0)},
            {QStringLiteral("Track Array"), trackArray},
        });
    }
    return sessions;
}

// A root of a type toPlist doesn't handle gives an empty result.
QByteArray encodePlist(const QVariant &root, PlistEncoding encoding)
{
    plist_t node = toPlist(root);
    if (!node)
        return {};
    char *bytes = nullptr;
    uint32_t length = 0;
    if (encoding == PlistEncoding::xml)
        plist_to_xml(node, &bytes, &length);
    else
        plist_to_bin(node, &bytes, &length);
    // QByteArray makes its own copy here, so the library's buffer can be freed right after.
    // Freeing the root node releases the whole tree.
    QByteArray out(bytes, qsizetype(length));
    std::free(bytes);
    plist_free(node);
    return out;
}

QByteArray tocPlist(const FixtureDisc &disc, TOCForm form, PlistEncoding encoding)
{
    QVariantMap top;
    // Both tests exclude the opposite form, so TOCForm::both passes each of them and gets both
    // keys.
    if (form != TOCForm::sessions)
        top.insert(QStringLiteral("Format 0x02 TOC Data"), rawTOC(disc));
    if (form != TOCForm::raw)
        top.insert(QStringLiteral("Sessions"), sessionsArray(disc));
    return encodePlist(top, encoding);
}

QByteArray aiffFile(const QByteArray &pcm, const AIFFOptions &options)
{
    const bool aifc = options.format != TrackFileFormat::aiff;
    const bool littleEndian = options.format == TrackFileFormat::aifcSowt;
    // Four bytes make one stereo frame. Zero is a valid declared count; only a negative one
    // selects the real count.
    const qint64 frames = options.declaredFrames >= 0 ? options.declaredFrames : pcm.size() / 4;

    QByteArray chunks;
    if (aifc) {
        chunks += "FVER";
        appendBE32(chunks, 4);
        appendBE32(chunks, 0xA2805140u); // AIFC version 1
    }

    QByteArray comm;
    appendBE16(comm, 2); // channels
    appendBE32(comm, quint32(frames));
    appendBE16(comm, 16);                                // bits per sample
    // The exponent 0x400E is the bias 16383 plus 15, and the mantissa starts with 0xAC44, which is
    // 44100 with its top bit already set.
    comm += QByteArray::fromHex("400EAC44000000000000"); // 44100 as 80-bit extended
    if (aifc) {
        comm += littleEndian ? "sowt" : "NONE";
        const QByteArray name = littleEndian ? QByteArray() : QByteArray("not compressed");
        // The name is a Pascal string: a length byte, then the text, padded to an even total. "not
        // compressed" takes 1 + 14 + 1 = 16 bytes, the empty name 2. This pad is part of the COMM
        // size, unlike the pad after a chunk.
        comm.append(char(name.size()));
        comm += name;
        if ((name.size() + 1) % 2)
            comm.append('\0');
    }
    chunks += "COMM";
    appendBE32(chunks, quint32(comm.size()));
    chunks += comm;

    if (options.oddChunkBeforeSound) {
        chunks += "APPL";
        // The size says 5 although 6 bytes follow, so a reader has to round it up to find SSND.
        appendBE32(chunks, 5);
        chunks += QByteArray("rpwl!");
        chunks.append('\0'); // pad byte of an odd-sized chunk
    }

    // Works on a copy, so the caller's little-endian PCM stays as it is.
    QByteArray samples = pcm;
    if (!littleEndian) {
        for (qsizetype i = 0; i + 1 < samples.size(); i += 2)
            std::swap(samples[i], samples[i + 1]);
    }
    chunks += "SSND";
    // The 8 covers the offset and block size fields below. One sector without padding gives 8 +
    // 2352 = 2360.
    appendBE32(chunks, quint32(8 + options.ssndOffset + samples.size()));
    appendBE32(chunks, options.ssndOffset);
    appendBE32(chunks, 0); // block size
    chunks += QByteArray(qsizetype(options.ssndOffset), '\0');
    chunks += samples;
    if (samples.size() % 2)
        chunks.append('\0');

    QByteArray file = "FORM";
    // Counts the form type and the chunks but not the 8 bytes of "FORM" and this field. A plain
    // AIFF of one sector has 2398 here and is 2406 bytes long.
    appendBE32(file, quint32(4 + chunks.size()));
    file += aifc ? "AIFC" : "AIFF";
    return file + chunks;
}

QString CDVolume::trackFileName(const FixtureTrack &track)
{
    const QString title = track.title.isEmpty() ? QStringLiteral("Audio Track") : track.title;
    // The number is filled in first, so a "%1" inside a title stays as text. AIFC files get the
    // ".aiff" extension too.
    return QStringLiteral("%1 %2.aiff").arg(track.number).arg(title);
}

// Replaces an existing file. The folder must exist already, since opening creates only the file.
bool writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(contents) == contents.size();
}

CDVolume writeCDVolume(const QString &folder, const FixtureDisc &disc, const CDVolumeOptions &options)
{
    CDVolume volume;
    volume.path = QDir::cleanPath(folder);
    volume.url = QUrl::fromLocalFile(volume.path);
    volume.disc = disc;
    // Has to come before the writes below, which don't create folders.
    QDir().mkpath(volume.path);
    const QDir dir(volume.path);
    if (options.writeTOC)
        writeFile(dir.filePath(QStringLiteral(".TOC.plist")), tocPlist(disc, options.tocForm, options.encoding));
    if (options.writeTrackFiles) {
        // Data tracks get no file, so the names on a dataFirst volume start at 2. A track without
        // PCM still gets a file, with zero frames.
        for (const FixtureTrack &t : disc.audioTracks()) {
            const QString path = dir.filePath(CDVolume::trackFileName(t));
            AIFFOptions aiff;
            aiff.format = options.fileFormat;
            writeFile(path, aiffFile(t.pcm, aiff));
            volume.trackFiles.insert(t.number, path);
        }
    }
    return volume;
}

} // namespace ripwell::testsupport
