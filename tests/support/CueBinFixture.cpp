/*
 * Writes a disc description as CUE sheets with matching image files, in layouts from one raw BIN
 * to a file per track. The three writers create the folder, build the sheet as text and store the
 * samples beside it; they share the time format, the synthetic data sectors and writeFile from the
 * volume fixture. Sheet positions count sectors from the start of an image file, so disc positions
 * lose their 150-sector offset first, while the address inside a data sector keeps it.
 */
#include "support/CueBinFixture.h"

#include <QDir>
#include <QFile>

namespace ripwell::testsupport {

namespace {

// Packs two decimal digits into one byte, so 41 becomes 0x41. The value must be between 0 and 99.
char bcd(int value)
{
    return char(((value / 10) << 4) | (value % 10));
}

// Expects a sector counted from the start of the file. A track at disc sector 12132 is passed as
// 11982 and gives 02:39:57.
QString cueTime(qint64 fileSector)
{
    return QString::asprintf("%02lld:%02lld:%02lld", fileSector / 4500, (fileSector / 75) % 60, fileSector % 75);
}

// A CUE value sits between double quotes and cannot hold one.
QString cueValue(const QString &text)
{
    QString value = text;
    // Text with double quotes therefore reads back with single ones and no longer equals the
    // disc's title.
    value.replace(QLatin1Char('"'), QLatin1Char('\''));
    return QLatin1Char('"') + value + QLatin1Char('"');
}

} // namespace

QByteArray mode1Sector(qint64 msfSector)
{
    QByteArray sector(int(kBytesPerSector), '\0');
    sector[0] = 0x00;
    for (int i = 1; i <= 10; ++i)
        sector[i] = char(0xFF);
    sector[11] = 0x00;
    // The header holds the address on the MSF scale, so the first sector of a disc, 150, reads
    // 00:02:00. BCD limits this to sectors below 450000.
    sector[12] = bcd(int(msfSector / 4500));
    sector[13] = bcd(int((msfSector / 75) % 60));
    sector[14] = bcd(int(msfSector % 75));
    sector[15] = 0x01; // mode 1
    // Each sector's pattern starts 7 higher than the one before, so neighbours differ and the
    // pattern repeats only after 256 sectors. Sector 150 starts with 1050 & 0xFF = 0x1A.
    for (int i = 0; i < 2048; ++i)
        sector[16 + i] = char((msfSector * 7 + i) & 0xFF);
    return sector;
}

QString cueSheet(const FixtureDisc &disc, const QString &binFileName, bool cdText)
{
    QString cue;
    if (cdText) {
        // These lines must precede the first TRACK line to apply to the whole disc.
        cue += QStringLiteral("TITLE %1\n").arg(cueValue(disc.albumTitle));
        cue += QStringLiteral("PERFORMER %1\n").arg(cueValue(disc.albumPerformer));
    }
    cue += QStringLiteral("FILE %1 BINARY\n").arg(cueValue(binFileName));
    for (const FixtureTrack &t : disc.tracks) {
        cue += QString::asprintf("  TRACK %02lld %s\n", t.number, t.isAudio ? "AUDIO" : "MODE1/2352");
        if (cdText && t.isAudio) {
            // An untitled track gets no TITLE line at all rather than an empty value.
            if (!t.title.isEmpty())
                cue += QStringLiteral("    TITLE %1\n").arg(cueValue(t.title));
            if (!t.performer.isEmpty())
                cue += QStringLiteral("    PERFORMER %1\n").arg(cueValue(t.performer));
        }
        // The data session of an enhanced CD: the gap after the audio becomes this track's pre-gap.
        if (!t.isAudio && t.session > 1)
            cue += QStringLiteral("    INDEX 00 %1\n").arg(cueTime(disc.audioSessionLeadout - kMSFOffset));
        // With the default lengths, an enhanced disc's data track has INDEX 00 at 00:07:57, where
        // the audio ends, and INDEX 01 at 02:39:57.
        cue += QStringLiteral("    INDEX 01 %1\n").arg(cueTime(t.startSector - kMSFOffset));
    }
    return cue;
}

CueBinImage writeCueBin(const QString &folder, const FixtureDisc &disc, const CueBinOptions &options)
{
    CueBinImage image;
    image.disc = disc;
    QDir().mkpath(folder);
    const QDir dir(folder);
    const QString binName = options.baseName + QStringLiteral(".bin");
    image.binPath = dir.filePath(binName);
    image.cuePath = dir.filePath(options.baseName + QStringLiteral(".cue"));
    image.cueText = cueSheet(disc, binName, options.cdText);

    QFile bin(image.binPath);
    // On failure the paths and the sheet text are already filled in, but no CUE file is written.
    if (!bin.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return image;
    for (const FixtureTrack &t : disc.tracks) {
        // Seeking past the end leaves the enhanced CD's gap as a hole instead of 27 MB of zeros.
        bin.seek((t.startSector - kMSFOffset) * kBytesPerSector);
        if (t.isAudio) {
            // Written as it is, so its length must match sectorCount for the next track's seek to
            // land right behind it.
            bin.write(t.pcm);
        } else {
            for (qint64 i = 0; i < t.sectorCount; ++i)
                bin.write(mode1Sector(t.startSector + i));
        }
    }
    bin.close();

    // The encoding affects only the file; cueText keeps the full Unicode text.
    writeFile(image.cuePath, options.utf8 ? image.cueText.toUtf8() : image.cueText.toLatin1());
    return image;
}

namespace {

QByteArray le16(int value)
{
    const char bytes[2] = {char(value & 0xFF), char((value >> 8) & 0xFF)};
    return QByteArray(bytes, 2);
}

// Takes a 64-bit value so that 0xFFFFFFFF passes through unchanged, as four FF bytes.
QByteArray le32(qint64 value)
{
    return le16(int(value & 0xFFFF)) + le16(int((value >> 16) & 0xFFFF));
}

// `id` must have four characters. A negative claimedSize means the real size. The pad byte follows
// the real body length and is not counted in the size field.
QByteArray chunk(const char *id, const QByteArray &body, qint64 claimedSize = -1)
{
    QByteArray out = QByteArray(id, 4) + le32(claimedSize < 0 ? body.size() : claimedSize) + body;
    if (body.size() % 2)
        out += '\0';
    return out;
}

} // namespace

QByteArray waveFile(const QByteArray &pcm, const WaveShape &shape)
{
    // Two channels of 16 bits give 4, and from that a byte rate of 176400. An override changes
    // both the frame size and the byte rate, not the samples.
    const int align = shape.blockAlign > 0 ? shape.blockAlign : shape.channels * shape.bits / 8;
    QByteArray format = le16(shape.formatTag) + le16(shape.channels) + le32(shape.sampleRate)
        + le32(qint64(shape.sampleRate) * align) + le16(align) + le16(shape.bits);
    if (shape.formatTag == 0xFFFE) {
        // cbSize, valid bits, channel mask (front left and right), the PCM subformat's GUID.
        format += le16(22) + le16(shape.validBits > 0 ? shape.validBits : shape.bits) + le32(3)
            + QByteArray("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 16);
    }
    QByteArray body = "WAVE";
    for (int i = 0; i < shape.emptyChunks; ++i)
        body += chunk("JUNK", {});
    // Three bytes of body make this chunk odd, so a reader must skip the pad byte to find "fmt ".
    if (shape.chunksAround)
        body += chunk("JUNK", "odd");
    body += chunk("fmt ", format);
    if (shape.chunksAround)
        body += chunk("LIST", "INFOISFT\x06\0\0\0tool\0\0");
    // Only the size field grows with claimedExtra; no bytes are added to the audio.
    body += chunk("data", pcm, pcm.size() + shape.claimedExtra);
    // Left out when the data chunk claims more than it holds, since a reader would take this chunk
    // for audio.
    if (shape.chunksAround && shape.claimedExtra == 0)
        body += chunk("LIST", "INFOICMT\x05\0\0\0note\0\0");
    // The RIFF size is the real one even when the data chunk's is not. One sector with the default
    // shape gives 4 + 24 + 2360 = 2388.
    return "RIFF" + le32(body.size()) + body;
}

// The parameter is a copy, so the caller's bytes stay unchanged. Swapping twice restores the
// original, and an odd last byte is left alone.
QByteArray swappedSamples(QByteArray pcm)
{
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2)
        std::swap(pcm[i], pcm[i + 1]);
    return pcm;
}

QString writeImageOfForm(const QString &folder, const FixtureDisc &disc, ImageForm form)
{
    const QDir dir(folder);
    QDir().mkpath(folder);
    auto time = [](qint64 sectors) { return cueTime(sectors).toLatin1(); };
    auto number = [](qint64 n) { return QByteArray::number(n).rightJustified(2, '0'); };
    QByteArray sheet = "TITLE \"Forms\"\n";
    if (form == ImageForm::wavePerTrack || form == ImageForm::binPerTrackGapsBefore) {
        const bool wave = form == ImageForm::wavePerTrack;
        for (const FixtureTrack &track : disc.tracks) {
            const QByteArray name = number(track.number) + (wave ? ".wav" : ".bin");
            writeFile(dir.filePath(QString::fromLatin1(name)), wave ? waveFile(track.pcm) : track.pcm);
            sheet += "FILE \"" + name + "\" " + (wave ? "WAVE" : "BINARY") + "\n";
            // In the gap form each later track is announced under the previous FILE line, so only
            // track 1 needs its TRACK line here; the others just add INDEX 01 under their own
            // file.
            if (wave || track.number == 1)
                sheet += "  TRACK " + number(track.number) + " AUDIO\n";
            sheet += "    INDEX 01 00:00:00\n";
            // The gap before the next track lies at the end of this file.
            if (!wave && track.number < disc.tracks.size())
                sheet += "  TRACK " + number(track.number + 1) + " AUDIO\n    INDEX 00 " + time(track.sectorCount - 10)
                    + "\n";
        }
    } else {
        // Joined without gaps, so the positions below are right only when the tracks lie back to
        // back from sector 150.
        QByteArray all;
        for (const FixtureTrack &track : disc.tracks)
            all += track.pcm;
        // ImageForm::wave keeps these defaults; the other forms replace the contents, the type or
        // both. For an unknown length, the extra is chosen so that audio size plus extra is
        // exactly 0xFFFFFFFF.
        QByteArray contents = waveFile(all);
        QByteArray type = "WAVE";
        if (form == ImageForm::raw)
            contents = all, type = "BINARY";
        else if (form == ImageForm::bigEndian)
            contents = swappedSamples(all), type = "MOTOROLA";
        else if (form == ImageForm::waveExtensibleWithChunks)
            contents = waveFile(all, {0xFFFE, 2, 44100, 16, true, 0});
        else if (form == ImageForm::waveGivenAsBinary)
            type = "BINARY";
        else if (form == ImageForm::waveClaimingMore)
            contents = waveFile(all, {1, 2, 44100, 16, false, 44});
        else if (form == ImageForm::waveOfUnknownLength)
            contents = waveFile(all, {1, 2, 44100, 16, false, 0xFFFFFFFFLL - all.size()});
        writeFile(dir.filePath(QStringLiteral("disc.img")), contents);
        sheet += "FILE \"disc.img\" " + type + "\n";
        // Positions count audio sectors and leave out the WAVE header, so they are the same for
        // every form in this branch.
        for (const FixtureTrack &track : disc.tracks)
            sheet += "  TRACK " + number(track.number) + " AUDIO\n    INDEX 01 " + time(track.startSector - kMSFOffset)
                + "\n";
    }
    const QString cue = dir.filePath(QStringLiteral("disc.cue"));
    writeFile(cue, sheet);
    return cue;
}

QString writeImageWithDataTrack(const QString &folder, const FixtureDisc &disc, const DataTrackForm &form)
{
    const QDir dir(folder);
    QDir().mkpath(folder);
    auto time = [](qint64 sectors) { return cueTime(sectors).toLatin1(); };
    auto number = [](qint64 n) { return QByteArray::number(n).rightJustified(2, '0'); };
    // A data sector as the mode holds it: a raw sector, or its 2,048 bytes of user data alone.
    auto dataSector = [&](qint64 msfSector) {
        const QByteArray raw = mode1Sector(msfSector);
        // 2048 drops the 16 bytes of sync and header and the zeros at the end. Other sizes keep
        // the start of the raw sector, and more than 2352 adds nothing.
        return form.sectorBytes == 2048 ? raw.mid(16, 2048) : raw.left(form.sectorBytes);
    };
    QByteArray sheet = "TITLE \"Data\"\n";
    QByteArray image;
    bool fileNamed = false;
    qint64 at = 0; // the sectors of the one image file so far, as its sheet counts them
    for (const FixtureTrack &track : disc.tracks) {
        QByteArray held;
        const bool pregapHeld = !track.isAudio && form.gap == DataGap::pregapHeld;
        if (pregapHeld)
            for (qint64 i = 0; i < 150; ++i)
                held += dataSector(track.startSector - 150 + i);
        if (track.isAudio)
            held += track.pcm;
        else
            for (qint64 i = 0; i < track.sectorCount; ++i)
                held += dataSector(track.startSector + i);
        if (form.filePerTrack) {
            const QByteArray name = number(track.number) + ".bin";
            writeFile(dir.filePath(QString::fromLatin1(name)), held);
            sheet += "FILE \"" + name + "\" BINARY\n";
            // Each file restarts the count, so its indexes begin at zero.
            at = 0;
        } else if (!fileNamed) {
            sheet += "FILE \"disc.bin\" BINARY\n";
        }
        fileNamed = true;
        sheet += "  TRACK " + number(track.number) + ' ' + (track.isAudio ? QByteArray("AUDIO") : form.mode) + '\n';
        // 02:32:00 is 152 seconds, or 11400 sectors, the same as kSessionGap. The file doesn't
        // hold them, so `at` doesn't move.
        if (!track.isAudio && form.gap == DataGap::pregapLine)
            sheet += "    PREGAP 02:32:00\n";
        if (pregapHeld)
            sheet += "    INDEX 00 " + time(at) + '\n';
        // After 582 sectors of audio, a held pregap puts INDEX 00 at 00:07:57 and INDEX 01 at
        // 00:09:57. Without one, INDEX 01 is at 00:07:57, although the sector headers still carry
        // the disc's own addresses.
        sheet += "    INDEX 01 " + time(at + (pregapHeld ? 150 : 0)) + '\n';
        // The held pregap takes up room in the file, so it has to count towards the next track's
        // position.
        at += pregapHeld ? 150 + track.sectorCount : track.sectorCount;
        image += held;
    }
    if (!form.filePerTrack)
        writeFile(dir.filePath(QStringLiteral("disc.bin")), image);
    const QString cue = dir.filePath(QStringLiteral("disc.cue"));
    writeFile(cue, sheet);
    return cue;
}

} // namespace ripwell::testsupport
