/*
 * Builds CUE sheets as bytes for one small disc, each paired with the texts that reading it should
 * give. What a sheet says comes from `Texts` and how it is written from `Spelling`; `sheet` joins
 * them with the disc's track starts, and `variant` adds the expected result. For a byte-order
 * mark, UTF-16, UTF-32 or another sheet name, `cueSheetVariants` first adds ordinary entries and
 * then rewrites them in place, so the list's size must be noted before they are added.
 */
#include "support/CueSheetVariants.h"

#include <functional>

#include <algorithm>

namespace ripwell::testsupport {

namespace {

// How a variant spells its sheet.
struct Spelling {
    QByteArray indent = "  ";      // before the lines of a track
    QByteArray between = " ";      // between a command and its value
    bool tabsOnTrackLines = false; // TRACK lines part their words with TABs, the others not
    QByteArray lineEnd = "\n";
    bool quoted = true;
    bool latin1 = false;        // the text and the FILE name in ISO-8859-1, else UTF-8
    // Wins over `latin1` when both are set.
    bool windows1252 = false;   // the text in Windows-1252
    bool lowerCase = false;     // keywords and modes in lower case ("track 01 audio")
    bool lowerCaseMode = false; // only the TRACK lines' mode ("TRACK 01 audio")
    QByteArray extraLine;       // a line added after the FILE line
    // Written as it stands, always in quotes: neither the encoding nor `quoted` applies to it.
    QByteArray fileName;        // the FILE line's name as bytes, when not the text's own
};

// Windows-1252's characters at 0x80–0x9F that the variants use.
QByteArray toWindows1252(const QString &text)
{
    QByteArray out;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case 0x2019:
            out += '\x92';
            break;
        case 0x2013:
            out += '\x96';
            break;
        case 0x201C:
            out += '\x93';
            break;
        case 0x201D:
            out += '\x94';
            break;
        case 0x2026:
            out += '\x85';
            break;
        default:
            // Windows-1252 agrees with Latin-1 outside 0x80–0x9F, so é (U+00E9) becomes 0xE9. A
            // character beyond Latin-1 without a case above would come out as a zero byte, so new
            // text may need a new case.
            out += char(c.toLatin1());
        }
    }
    return out;
}

// The defaults suit the disc of `cueVariantDisc`: one title for each of its three tracks. A
// variant changes only the fields it is about.
struct Texts {
    QString album = QStringLiteral("Harbour Lights");
    QString performer = QStringLiteral("The Quiet Tides");
    QStringList titles = {QStringLiteral("Low Water"), QStringLiteral("Signal Fires"), QStringLiteral("Last Ferry")};
    QString file = QStringLiteral("disc.bin");
};

QString cueTime(qint64 fileSector)
{
    // A second has 75 sectors and a minute 4500, so sector 4575 gives 01:01:00. The last field
    // counts sectors, not hundredths of a second.
    return QString::asprintf("%02lld:%02lld:%02lld", fileSector / 4500, (fileSector / 75) % 60, fileSector % 75);
}

QByteArray sheet(const FixtureDisc &disc, const Texts &texts, const Spelling &spelling)
{
    auto encode = [&](const QString &text) {
        return spelling.windows1252 ? toWindows1252(text) : spelling.latin1 ? text.toLatin1() : text.toUtf8();
    };
    auto keyword = [&](const QByteArray &word) { return spelling.lowerCase ? word.toLower() : word; };
    // Quotes inside the text aren't escaped, so a text with a straight double quote would end its
    // own value early.
    auto value = [&](const QString &text) { return spelling.quoted ? '"' + encode(text) + '"' : encode(text); };
    QByteArray out;
    auto line = [&](const QByteArray &indent, const QByteArray &command, const QByteArray &rest,
                    const QByteArray &between) { out += indent + command + between + rest + spelling.lineEnd; };
    // TITLE and PERFORMER describe the album only while they stand before the first TRACK line;
    // after it they belong to a track.
    line({}, keyword("TITLE"), value(texts.album), spelling.between);
    line({}, keyword("PERFORMER"), value(texts.performer), spelling.between);
    const QByteArray file = spelling.fileName.isEmpty() ? value(texts.file) : '"' + spelling.fileName + '"';
    line({}, keyword("FILE"), file + spelling.between + keyword("BINARY"), spelling.between);
    // The added line goes in as raw bytes, without encoding or indent.
    if (!spelling.extraLine.isEmpty())
        out += spelling.extraLine + spelling.lineEnd;
    const QByteArray inner = spelling.indent + spelling.indent;
    for (qsizetype i = 0; i < disc.tracks.size(); ++i) {
        const FixtureTrack &track = disc.tracks[i];
        // The TAB stands on both sides of the track number, since `line` gets it as its separator
        // too.
        const QByteArray trackBetween = spelling.tabsOnTrackLines ? QByteArray("\t") : spelling.between;
        // Doesn't go through `keyword`, because `lowerCaseMode` must lower the mode while TRACK
        // stays in capitals.
        const QByteArray mode = spelling.lowerCase || spelling.lowerCaseMode ? "audio" : "AUDIO";
        line(spelling.indent, keyword("TRACK"),
             QByteArray::number(track.number).rightJustified(2, '0') + trackBetween + mode, trackBetween);
        // `value(i)` gives an empty title rather than failing if the disc has more tracks than
        // `titles` has entries.
        line(inner, keyword("TITLE"), value(texts.titles.value(i)), spelling.between);
        line(inner, keyword("PERFORMER"), value(texts.performer), spelling.between);
        // INDEX counts from the start of the image file, track starts from 150 sectors earlier: a
        // track at sector 190 is written as 00:00:40.
        line(inner, keyword("INDEX"), "01" + spelling.between + cueTime(track.startSector - 150).toLatin1(),
             spelling.between);
    }
    return out;
}

// `album` and `performer` are what reading should give, apart from `texts`, because text over the
// limit comes back shorter than it was written. The titles are expected unchanged.
CueSheetVariant variant(const QString &name, const Texts &texts, const Spelling &spelling, const QString &album,
                        const QString &performer, const QByteArray &imageName = "disc.bin")
{
    return CueSheetVariant{name, sheet(cueVariantDisc(), texts, spelling), imageName, album, performer, texts.titles};
}

} // namespace

FixtureDisc cueVariantDisc()
{
    return makeDisc(DiscLayout::plainAudio, {40, 30, 20});
}

QList<CueSheetVariant> cueSheetVariants()
{
    QList<CueSheetVariant> list;
    const Texts plain;
    // For sheets whose album and performer should come back whole; those that are cut call
    // `variant` themselves.
    auto add = [&](const QString &name, const Texts &texts, const Spelling &spelling,
                   const QByteArray &imageName = "disc.bin") {
        list.append(variant(name, texts, spelling, texts.album, texts.performer, imageName));
    };

    add(QStringLiteral("spaces"), plain, {});
    Spelling trackTabs;
    trackTabs.tabsOnTrackLines = true;
    add(QStringLiteral("TABs on the TRACK lines"), plain, trackTabs);
    Spelling tabs;
    tabs.indent = "\t";
    tabs.between = "\t";
    tabs.tabsOnTrackLines = true;
    add(QStringLiteral("TABs everywhere"), plain, tabs);
    Spelling crlf;
    crlf.lineEnd = "\r\n";
    add(QStringLiteral("CRLF line ends"), plain, crlf);
    Spelling tabsCrlf = tabs;
    tabsCrlf.lineEnd = "\r\n";
    add(QStringLiteral("TABs and CRLF"), plain, tabsCrlf);
    // Album and performer contain spaces, so a bare value runs to the end of its line, while the
    // bare file name ends before BINARY.
    Spelling bare;
    bare.quoted = false;
    add(QStringLiteral("values without quotes"), plain, bare);
    Texts apostrophes;
    apostrophes.album = QStringLiteral("Don't Look Back");
    apostrophes.titles[1] = QStringLiteral("It's Late");
    add(QStringLiteral("quoted apostrophes"), apostrophes, {});

    Texts accented;
    // Each of these letters exists in Latin-1, so the same texts can be written in either encoding
    // without loss.
    accented.album = QStringLiteral("Tönende Proben");
    accented.performer = QStringLiteral("Die Ärzte");
    accented.titles = {QStringLiteral("Café"), QStringLiteral("Smörgåsbord"), QStringLiteral("Þorri")};
    Spelling latin1;
    latin1.latin1 = true;
    add(QStringLiteral("Latin-1 TITLE and PERFORMER"), accented, latin1);
    Texts wide = accented;
    // Latin-1 has no bytes for these characters, so this title goes only into a UTF-8 sheet.
    wide.titles[1] = QStringLiteral("日本語の歌");
    add(QStringLiteral("UTF-8 TITLE and PERFORMER"), wide, {});

    // A FILE line in Latin-1 whose file was copied to a system that names files in UTF-8; one
    // whose file kept its Latin-1 name; one in UTF-8.
    Texts swedish = accented;
    swedish.album = QStringLiteral("Sörgården Året Runt");
    swedish.file = QStringLiteral("Sörgården Året Runt.bin");
    // For ö the sheet has the byte 0xF6, but the name on disk has 0xC3 0xB6, so comparing bytes
    // alone wouldn't find the image.
    add(QStringLiteral("Latin-1 FILE, image named in UTF-8"), swedish, latin1, swedish.file.toUtf8());
    add(QStringLiteral("Latin-1 FILE, image named in Latin-1"), swedish, latin1, swedish.file.toLatin1());
    add(QStringLiteral("UTF-8 FILE"), swedish, {}, swedish.file.toUtf8());

    // Text far too long is cut, never a reason to refuse the image.
    Texts withinLimit;
    // 500 one-byte letters against a limit of 512, so nothing may be cut.
    withinLimit.album = QString(kCueTextLimitBytes - 12, QLatin1Char('L'));
    add(QStringLiteral("long TITLE within the limit"), withinLimit, {});
    Texts longTitle;
    longTitle.album = QString(1024 * 1024, QLatin1Char('x'));
    list.append(variant(QStringLiteral("1 MB TITLE"), longTitle, {}, QString(kCueTextLimitBytes, QLatin1Char('x')),
                        longTitle.performer));
    Texts longPerformer;
    // é takes two bytes in UTF-8, so the limit of 512 bytes leaves 256 characters. A cut that
    // counted characters would keep twice as many.
    longPerformer.performer = QString(200 * 1000, QChar(0x00E9));
    list.append(variant(QStringLiteral("long UTF-8 PERFORMER"), longPerformer, {}, longPerformer.album,
                        QString(kCueTextLimitBytes / 2, QChar(0x00E9))));
    Spelling remark;
    remark.extraLine = "REM COMMENT \"" + QByteArray(300 * 1000, 'y') + '"';
    add(QStringLiteral("long REM line"), plain, remark);

    // Forms other programs write. Each is read with its image named like the sheet ("disc.bin"
    // beside "disc.cue") and with an image of another name.
    Texts otherImage;
    otherImage.file = QStringLiteral("Harbour Lights (Remastered).bin");
    // Adds two entries. The first relies on `texts.file` still being "disc.bin", the default image
    // name; `texts` is a copy, so renaming the file for the second doesn't reach the caller.
    auto addBoth = [&](const QString &name, const Spelling &spelling, Texts texts = {}) {
        add(name, texts, spelling);
        texts.file = otherImage.file;
        add(name + QStringLiteral(", image named otherwise"), texts, spelling, texts.file.toUtf8());
    };
    // Changes the entries from index `from` to the end of the list, so it must run before
    // unrelated ones are added.
    auto withSheet = [&](qsizetype from, const std::function<void(CueSheetVariant &)> &change) {
        for (qsizetype i = from; i < list.size(); ++i)
            change(list[i]);
    };
    qsizetype first = list.size();
    addBoth(QStringLiteral("UTF-8 byte-order mark"), {});
    withSheet(first, [](CueSheetVariant &v) { v.sheet.prepend("\xEF\xBB\xBF"); });
    Spelling lower;
    lower.lowerCase = true;
    addBoth(QStringLiteral("lower-case keywords"), lower);
    Spelling lowerMode;
    lowerMode.lowerCaseMode = true;
    addBoth(QStringLiteral("TRACK 01 audio"), lowerMode);
    Spelling cr;
    // The sheet then holds no line feed at all, so splitting at "\n" would see a single line.
    cr.lineEnd = "\r";
    addBoth(QStringLiteral("CR line ends"), cr);
    for (const QString &suffix : {QStringLiteral("CUE"), QStringLiteral("Cue")}) {
        first = list.size();
        addBoth(QStringLiteral("sheet named .%1").arg(suffix), {});
        withSheet(first, [&](CueSheetVariant &v) { v.sheetName = QStringLiteral("disc.") + suffix; });
    }
    for (const bool little : {true, false}) {
        first = list.size();
        addBoth(little ? QStringLiteral("UTF-16LE with BOM") : QStringLiteral("UTF-16BE with BOM"), {}, accented);
        withSheet(first, [&](CueSheetVariant &v) {
            // Decoding as UTF-8 is right only because these entries were added with the default
            // spelling.
            const QString text = QString::fromUtf8(v.sheet);
            QByteArray utf16(little ? "\xFF\xFE" : "\xFE\xFF");
            for (const QChar c : text) {
                const char high = char(c.unicode() >> 8), low = char(c.unicode() & 0xFF);
                // ö (U+00F6) becomes F6 00 in little-endian order and 00 F6 in big-endian.
                utf16 += little ? QByteArray{&low, 1} + high : QByteArray{&high, 1} + low;
            }
            v.sheet = utf16;
        });
    }
    // Sheets in UTF-16 without a byte-order mark, and in UTF-32 with one or without.
    struct Wide {
        const char *name;
        // Bytes per character.
        int width;
        bool little;
        QByteArray mark;
    };
    // The marks in UTF-32 contain zero bytes, so their length is given. Without it the
    // little-endian one would end after FF FE, which is the UTF-16LE mark, and the big-endian one
    // would be empty.
    for (const Wide &wide : {Wide{"UTF-16LE without BOM", 2, true, {}}, Wide{"UTF-16BE without BOM", 2, false, {}},
                             Wide{"UTF-32LE with BOM", 4, true, QByteArray("\xFF\xFE\0\0", 4)},
                             Wide{"UTF-32BE with BOM", 4, false, QByteArray("\0\0\xFE\xFF", 4)},
                             Wide{"UTF-32LE without BOM", 4, true, {}}}) {
        first = list.size();
        add(QString::fromLatin1(wide.name), accented, {});
        withSheet(first, [&](CueSheetVariant &v) {
            QByteArray encoded = wide.mark;
            // Goes by whole code points, unlike the loop above. With a width of 2, one above
            // U+FFFF would lose its upper bits; `accented` has none.
            for (const char32_t c : QString::fromUtf8(v.sheet).toUcs4()) {
                QByteArray unit;
                // Highest byte first, then turned round for little-endian: at width 4, ö is 00 00
                // 00 F6 and becomes F6 00 00 00.
                for (int i = wide.width - 1; i >= 0; --i)
                    unit += char((c >> (8 * i)) & 0xFF);
                if (wide.little)
                    std::reverse(unit.begin(), unit.end());
                encoded += unit;
            }
            v.sheet = encoded;
        });
    }
    // A sheet written where letter case doesn't count names its image otherwise than the disk.
    Texts otherCase;
    otherCase.file = QStringLiteral("Disc.BIN");
    add(QStringLiteral("FILE name in other letter case"), otherCase, {}, "disc.bin");
    Texts typographic;
    // Uses each character that `toWindows1252` maps by hand; in Latin-1 their bytes would be
    // control characters.
    typographic.album = QStringLiteral("Don’t Look Back – “Live” …");
    typographic.titles[0] = QStringLiteral("Café “Noir”");
    Spelling cp1252;
    cp1252.windows1252 = true;
    addBoth(QStringLiteral("Windows-1252 text"), cp1252, typographic);
    // A sheet copied from a system that composes accents otherwise than the image's name.
    const QString composed = QStringLiteral("Sörgården Året Runt.bin").normalized(QString::NormalizationForm_C);
    // Both names look the same but differ in bytes: ö is C3 B6 composed, and 6F CC 88 as an o with
    // a combining mark.
    const QString decomposed = composed.normalized(QString::NormalizationForm_D);
    Texts nfc;
    nfc.file = composed;
    Spelling nfdName;
    // `fileName` decides what the FILE line says, whatever `file` holds.
    nfdName.fileName = decomposed.toUtf8();
    add(QStringLiteral("FILE name decomposed, image composed"), nfc, nfdName, composed.toUtf8());
    Texts nfd;
    nfd.file = decomposed;
    Spelling nfcName;
    nfcName.fileName = composed.toUtf8();
    add(QStringLiteral("FILE name composed, image decomposed"), nfd, nfcName, decomposed.toUtf8());
    return list;
}

} // namespace ripwell::testsupport
