// Writes the seed corpus of every fuzz target into <output>/<target>/: files made the way the
// tests make theirs (volumes, CUE sheets, encoded and tagged tracks, recorded service answers,
// the library's own files), the stored hostile files, and what fuzz/corpus/<target>/ keeps.
//
//   fuzz_seeds <output folder>
#include "engine/AlbumInfo.h"
#include "engine/EncodingSettings.h"
#include "library/AlbumStatsFile.h"
#include "library/LibraryManifest.h"
#include "library/LibraryStore.h"
#include "support/CDVolumeFixture.h"
#include "support/CueBinFixture.h"
#include "support/CueSheetVariants.h"
#include "support/EncodedFileFixture.h"
#include "support/HostileFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <cstdio>

using namespace ripwell;
using namespace ripwell::testsupport;

namespace {

// Must be set before the first seed() call, which resolves every target folder and file name
// against it. main does so once, and nothing changes it afterwards.
QDir g_output;
int g_written = 0;

// Creates the target's folder on demand; mkpath also succeeds when the folder already exists. A
// failed write ends the program with status 1, so a run that reaches its closing line has written
// every seed. Names must be unique within a target, or the later seed takes the earlier one's
// place.
void seed(const QString &target, const QString &name, const QByteArray &contents)
{
    if (!g_output.mkpath(target) || !writeFile(g_output.filePath(target + u'/' + name), contents)) {
        std::fprintf(stderr, "fuzz_seeds: cannot write %s/%s\n", qPrintable(target), qPrintable(name));
        std::exit(1);
    }
    ++g_written;
}

// An empty file gives an empty array, while a file that can't be opened ends the program, so
// callers need not check the result.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "fuzz_seeds: cannot read %s\n", qPrintable(path));
        std::exit(1);
    }
    return file.readAll();
}

// Gives balanced brackets, so the text is valid JSON whatever the depth: 3 yields [[[]]], and the
// 100,000 used below yields 200,000 bytes. A reader that recurses once per level needs a limit to
// get through it.
QByteArray nestedArrays(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

// The result becomes part of a file name, so each layout needs its own text; two alike would make
// their seeds overwrite each other.
const char *layoutName(DiscLayout layout)
{
    switch (layout) {
    case DiscLayout::plainAudio:
        return "plain";
    case DiscLayout::enhanced:
        return "enhanced";
    case DiscLayout::dataFirst:
        return "data-first";
    }
    return "?";
}

void tableOfContents()
{
    // Three layouts, three forms and two encodings make 18 files. The number in the middle of each
    // name is the form's enum value, which keeps the forms apart.
    for (DiscLayout layout : {DiscLayout::plainAudio, DiscLayout::enhanced, DiscLayout::dataFirst}) {
        const FixtureDisc disc = makeDisc(layout, {165, 190, 227}, 300, false);
        for (TOCForm form : {TOCForm::raw, TOCForm::sessions, TOCForm::both}) {
            for (PlistEncoding encoding : {PlistEncoding::xml, PlistEncoding::binary}) {
                seed("toc_plist",
                     QStringLiteral("%1-%2-%3.plist")
                         .arg(layoutName(layout))
                         .arg(int(form))
                         .arg(encoding == PlistEncoding::xml ? "xml" : "binary"),
                     tocPlist(disc, form, encoding));
            }
        }
    }
    // Every kind of value either encoding holds, beside the table: strings in ASCII and beyond it
    // (the binary form keeps those as UTF-16), reals, booleans, data, empty and nested values.
    const FixtureDisc plain = makeDisc(DiscLayout::plainAudio, {165, 190, 227}, 300, false);
    QVariantMap everyValue{{QStringLiteral("Sessions"), sessionsArray(plain)}};
    everyValue.insert(QStringLiteral("Device Name"), QStringLiteral("CD-ROM Drive"));
    everyValue.insert(QStringLiteral("Volume Name"), QStringLiteral("Tönende Proben 日本"));
    everyValue.insert(QStringLiteral("Empty"), QString());
    everyValue.insert(QStringLiteral("Speed"), 1.5);
    everyValue.insert(QStringLiteral("Writable"), false);
    // The explicit length 4 keeps the zero byte and the one after it; without a length the array
    // would end at the zero, after two bytes.
    everyValue.insert(QStringLiteral("Raw"), QByteArray("\x01\x02\x00\xff", 4));
    everyValue.insert(QStringLiteral("Nested"), QVariantList{QVariantMap{{QStringLiteral("Point"), qint64(-1)}}});
    seed("toc_plist", "every-value-xml.plist", encodePlist(everyValue, PlistEncoding::xml));
    seed("toc_plist", "every-value-binary.plist", encodePlist(everyValue, PlistEncoding::binary));
    // XML as other writers give it: a DOCTYPE, comments, CDATA, references, empty elements and a
    // date, which no table holds but the parser reads.
    QByteArray xml = tocPlist(plain, TOCForm::sessions, PlistEncoding::xml);
    // The 6 is the length of the tag itself, so the new keys land just inside the outermost
    // dictionary. The tag must occur in exactly this spelling: a miss would give -1 + 6 = 5, a
    // place in the middle of the file's opening text.
    const qsizetype dict = xml.indexOf("<dict>") + 6;
    // The first string mixes CDATA, an entity, a hexadecimal and a decimal reference and a comment
    // in the middle of its text; put together it reads "a <b> & ABd". The integer is 2^64 - 1,
    // which fits an unsigned 64-bit value but not a signed one.
    xml.insert(dict,
               "<!-- written by hand --><key>Name</key><string><![CDATA[a <b>]]> &amp; &#x41;&#66;<!-- c -->d"
               "</string><key>When</key><date>2024-02-29T12:00:00Z</date><key>None</key><string/>"
               "<key>Yes</key><true/><key>Big</key><integer>18446744073709551615</integer>"
               "<key>Tiny</key><real>-1e-300</real><key>Blob</key><data>\n\tAAEC\n</data>");
    seed("toc_plist", "xml-text-forms.plist", xml);
    // Every array is closed again, so only the depth is unusual: 200,000 levels at 7 + 8 bytes
    // each, about 3 MB.
    seed("toc_plist", "nested-200000.plist",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + QByteArray("<array>").repeated(200'000)
             + QByteArray("</array>").repeated(200'000) + "</plist>\n");
}

void trackFiles()
{
    // All twelve files carry the same audio, so they differ only in how it is wrapped. The options
    // below are given by position; a change to the order of AIFFOptions' fields would alter what
    // the files hold while their names stay the same.
    const QByteArray pcm = synthesizePCM(1, 3);
    for (TrackFileFormat format : {TrackFileFormat::aiff, TrackFileFormat::aifcNone, TrackFileFormat::aifcSowt}) {
        const QString base = QStringLiteral("format%1").arg(int(format));
        seed("aiff_header", base + ".aiff", aiffFile(pcm, AIFFOptions{format}));
        seed("aiff_header", base + "-offset.aiff", aiffFile(pcm, AIFFOptions{format, 16}));
        seed("aiff_header", base + "-odd-chunk.aiff", aiffFile(pcm, AIFFOptions{format, 0, true}));
        seed("aiff_header", base + "-short-count.aiff", aiffFile(pcm, AIFFOptions{format, 0, false, 1}));
    }
}

void encodedFiles()
{
    QTemporaryDir folder;
    const AlbumInfo album = EncodedFileFixture::sampleAlbum();
    const QByteArray cover = EncodedFileFixture::sampleArtwork(16, 12);
    struct Kind {
        AudioFormat format;
        ID3v2Version id3;
        char prefix; // the encoder check's first byte: 0 MP3, 1 M4A, 2 FLAC
        const char *name;
    };
    // The name column must differ in every row, since it names both the encoded file and its
    // seeds; it is all that separates the two MP3 rows, which share format and prefix.
    const Kind kinds[] = {{AudioFormat::mp3, ID3v2Version::v2_3, 0, "mp3-v2_3"},
                          {AudioFormat::mp3, ID3v2Version::v2_4, 0, "mp3-v2_4"},
                          {AudioFormat::aac, ID3v2Version::v2_3, 1, "aac"},
                          {AudioFormat::alac, ID3v2Version::v2_3, 1, "alac"},
                          {AudioFormat::flac, ID3v2Version::v2_3, 2, "flac"}};
    // Each kind is encoded without and with a cover, ten files in all. Every one goes to the
    // encoder check; the FLAC files also go to the FLAC tagger and the AAC and ALAC files to the
    // M4A tagger.
    for (const Kind &kind : kinds) {
        for (bool withCover : {false, true}) {
            const QString name = QLatin1String(kind.name) + (withCover ? "-cover" : "");
            const QString path = folder.filePath(name + u'.' + EncodedFileFixture::extensionFor(kind.format));
            EncodedFileFixture::write(path, EncodedFileFixture::settingsFor(kind.format), album, album.tracks.at(1),
                                      withCover ? std::optional(cover) : std::nullopt, ID3Options{kind.id3, true}, 0.2);
            const QByteArray file = readAll(path);
            // The target takes the first byte modulo 3 as an index into its extensions and writes
            // only the rest to disk, so the prefixes must follow the order of that list. The
            // tagger targets take the whole input as the file and get no such byte.
            seed("encoder_check", name, char(kind.prefix) + file);
            if (kind.format == AudioFormat::flac)
                seed("flac_tagger", name + ".flac", file);
            else if (kind.format != AudioFormat::mp3)
                seed("m4a_tagger", name + ".m4a", file);
        }
    }
    const QByteArray deepMP4 = deeplyNestedMP4();
    seed("encoder_check", "nested-mp4", char(1) + deepMP4);
    seed("m4a_tagger", "nested.m4a", deepMP4);
}

void serviceAnswers(const QDir &fixtures)
{
    // The start of a recorded answer's name decides its target and its leading byte, which must
    // agree with the MusicBrainz target's switch: 0 disc lookup, 1 search, 2 release, 3 genres.
    // Cover art answers go in unchanged. A file with any other name is read but gives no seed.
    const QDir answers(fixtures.filePath("musicbrainz"));
    for (const QString &name : answers.entryList({"*.json"}, QDir::Files, QDir::Name)) {
        const QByteArray body = readAll(answers.filePath(name));
        if (name.startsWith("coverart-"))
            seed("coverart_answer", name, body);
        else if (name.startsWith("discid-"))
            seed("musicbrainz_answer", name, char(0) + body);
        else if (name.startsWith("search-"))
            seed("musicbrainz_answer", name, char(1) + body);
        else if (name.startsWith("release-"))
            seed("musicbrainz_answer", name, char(2) + body);
    }
    // The larger count stands second, so taking the first genre and taking the one with most votes
    // give different results.
    seed("musicbrainz_answer", "genres.json",
         char(3) + QByteArray(R"({"genres": [{"name": "rock", "count": 3}, {"name": "art pop", "count": 5}]})"));
    // The leading byte is a one-byte array here because what follows is a string literal: a plain
    // char added to a literal would move the pointer instead of joining the two.
    seed("musicbrainz_answer", "nested.json",
         QByteArray(1, char(1)) + R"({"releases": [], "x": )" + nestedArrays(100'000) + "}");
    seed("coverart_answer", "nested.json", R"({"images": [], "x": )" + nestedArrays(100'000) + "}");
}

void libraryFiles()
{
    LibraryIndex index;
    index.root = QStringLiteral("/home/user/Music");
    index.rippedHereOnly = true;
    // An ordinary album with two tracks, one with an empty path, no cover and no tracks, and one
    // whose path holds a backslash, which JSON has to escape.
    index.albums = {
        StoredAlbum{
            QStringLiteral("Artist/Album"),
            QStringLiteral("Album"),
            QStringLiteral("Artist"),
            QStringLiteral("0123456789abcdef0123456789abcdef.jpg"),
            {StoredTrack{QStringLiteral("01 One.flac"), 1, QStringLiteral("One"), QString(), 215.5, 1234567, 7.5e8},
             StoredTrack{QStringLiteral("02 Two.flac"), 2, QStringLiteral("Two"), QStringLiteral("Guest"), 200, 99,
                         0}}},
        StoredAlbum{QString(), QStringLiteral("Loose"), QString(), std::nullopt, {}},
        StoredAlbum{QStringLiteral("AC\\DC/Back"), QStringLiteral("Back"), QStringLiteral("AC/DC"), std::nullopt, {}}};
    seed("library_index", "index.json", index.encode());
    seed("library_index", "nested.json", R"({"version": 1, "albums": )" + nestedArrays(100'000) + "}");

    const LibraryManifest manifest{1, {QStringLiteral("Artist/Album"), QString(), QStringLiteral("AC\\DC/Back")}};
    // The manifest and the statistics share one target because it hands each input to both
    // decoders.
    seed("library_manifest", "manifest.json", manifest.encode());
    AlbumStats stats;
    stats.tracks.insert(QStringLiteral("01 One.flac"), TrackStats{true, 3});
    stats.tracks.insert(QStringLiteral("02 Two.flac"), TrackStats{false, 0});
    seed("library_manifest", "stats.json", stats.encode());
    seed("library_manifest", "nested.json", R"({"albums": )" + nestedArrays(100'000) + "}");
}

void cueSheets()
{
    // The sheets refer to disc.bin, and some below to disc.wav, because the target puts files of
    // exactly these names beside the sheet; a sheet naming another file would not reach them.
    for (DiscLayout layout : {DiscLayout::plainAudio, DiscLayout::dataFirst}) {
        const FixtureDisc disc = makeDisc(layout, {120, 150, 180}, 100, false);
        for (bool cdText : {false, true}) {
            seed("cue_sheet", QStringLiteral("%1%2.cue").arg(layoutName(layout)).arg(cdText ? "-cdtext" : ""),
                 cueSheet(disc, QStringLiteral("disc.bin"), cdText).toUtf8());
        }
    }
    // Sheets of a WAVE image, of a big-endian one and of one file per track.
    const QByteArray tracks = "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 01 00:02:00\n";
    // The second track starts at two seconds, 2 × 75 = sector 150, which lies inside both the
    // 500-sector WAVE file and the 1,000-sector image.
    seed("cue_sheet", "wave.cue", "FILE \"disc.wav\" WAVE\n" + tracks);
    seed("cue_sheet", "motorola.cue", "FILE \"disc.bin\" MOTOROLA\n" + tracks);
    // The second track straddles two files: its INDEX 00 is at sector 375 of the WAVE file's 500,
    // its INDEX 01 at the start of disc.bin.
    seed("cue_sheet", "file-per-track.cue",
         "FILE \"disc.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 00 00:05:00\n"
         "FILE \"disc.bin\" BINARY\n    INDEX 01 00:00:00\n");
    // The wide encodings the reader takes, with and without a byte-order mark, and UTF-8 with one.
    const QString text =
        cueSheet(makeDisc(DiscLayout::plainAudio, {120, 150, 180}, 100, false), QStringLiteral("disc.bin"), true);
    // Each call makes a new encoder, so a mark, where asked for, comes at the start of the text.
    // Without one, only the zero bytes tell the encoding: the letter F is 00 46 in UTF-16BE and 46
    // 00 00 00 in UTF-32LE.
    const auto encoded = [&text](QStringConverter::Encoding encoding, bool mark) {
        QStringEncoder encoder(encoding, mark ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
        return QByteArray(encoder(text));
    };
    seed("cue_sheet", "utf8-bom.cue", encoded(QStringConverter::Utf8, true));
    seed("cue_sheet", "utf16le-bom.cue", encoded(QStringConverter::Utf16LE, true));
    seed("cue_sheet", "utf16be.cue", encoded(QStringConverter::Utf16BE, false));
    seed("cue_sheet", "utf32le.cue", encoded(QStringConverter::Utf32LE, false));
    seed("cue_sheet", "utf32be-bom.cue", encoded(QStringConverter::Utf32BE, true));
    // A data track after the audio, its gap given as a PREGAP line, and a data track of 2,048-byte
    // sectors before the audio, with a POSTGAP line.
    seed("cue_sheet", "enhanced-pregap.cue",
         "FILE \"disc.bin\" BINARY\n" + tracks + "  TRACK 03 MODE1/2352\n    PREGAP 02:32:00\n    INDEX 01 00:08:00\n");
    // Mixed sector sizes make byte positions depend on the tracks before: the audio's INDEX 00 at
    // four seconds is sector 300, so it lies at 300 × 2048 = 614,400 bytes, not at 300 × 2352 =
    // 705,600.
    seed("cue_sheet", "mixed-sizes.cue",
         "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n    POSTGAP 00:02:00\n"
         "  TRACK 02 AUDIO\n    INDEX 00 00:04:00\n    INDEX 01 00:05:00\n  TRACK 03 AUDIO\n    INDEX 01 00:07:00\n");
    // Sheets as people write them: TABs, CRLF, bare values, Latin-1 names, text far too long.
    for (const CueSheetVariant &variant : cueSheetVariants()) {
        // Lower-casing has to come first, or the pattern would replace capitals too. Each run of
        // other characters becomes one hyphen, so "Bare values, CRLF" would give
        // variant-bare-values-crlf.cue.
        QString name = variant.name.toLower();
        name.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("-"));
        seed("cue_sheet", QStringLiteral("variant-%1.cue").arg(name), variant.sheet);
    }
}

// The stored hostile files, each to the targets that read its kind.
void hostileFiles(const QDir &fixtures)
{
    const QDir hostile(fixtures.filePath("hostile"));
    for (const QString &name : hostile.entryList(QDir::Files, QDir::Name)) {
        const QByteArray file = readAll(hostile.filePath(name));
        // Both endings are needed, as ".bplist" does not end in ".plist".
        if (name.endsWith(".plist") || name.endsWith(".bplist")) {
            seed("toc_plist", "hostile-" + name, file);
        } else if (name.endsWith(".m4a")) {
            seed("m4a_tagger", "hostile-" + name, file);
            // The byte 1 makes the encoder check treat the file as M4A.
            seed("encoder_check", "hostile-" + name, char(1) + file);
        } else if (name.endsWith(".cue")) {
            seed("cue_sheet", "hostile-" + name, file);
        }
    }
}

// Inputs kept in the source tree, such as those the fuzzers once crashed on.
void keptInputs(const QDir &kept)
{
    QDirIterator it(kept.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The folder below the corpus root is the target: cue_sheet/abc is written as
        // cue_sheet/kept-abc. The bytes are copied as they are, so an input for a target with a
        // selector byte must already begin with it.
        const QString target = kept.relativeFilePath(QFileInfo(path).path());
        seed(target, "kept-" + QFileInfo(path).fileName(), readAll(path));
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <output folder>\n");
        return 2;
    }
    g_output = QDir(QString::fromLocal8Bit(argv[1]));
    const QDir fixtures(QStringLiteral(RIPWELL_TEST_FIXTURES_DIR));
    tableOfContents();
    trackFiles();
    encodedFiles();
    serviceAnswers(fixtures);
    libraryFiles();
    cueSheets();
    hostileFiles(fixtures);
    keptInputs(QDir(QStringLiteral(RIPWELL_FUZZ_CORPUS_DIR)));
    // Reached only when every read and write succeeded, since seed() and readAll() exit with
    // status 1 otherwise.
    std::printf("fuzz_seeds: %d files\n", g_written);
    return 0;
}
