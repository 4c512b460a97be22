/*
 * Turns fixture discs into property lists, parses them with TOC::fromPlistData and compares the
 * result with a table built straight from the fixture, or with the identifiers libdiscid computes.
 * The input takes two forms, raw descriptor bytes and a list of sessions, and the tests cover each
 * form, the fallback from raw to sessions, and the shift between the two sector scales. Broken or
 * extreme input has to end in one of two exceptions: PropertyListError when the property list
 * itself is refused, TOC::ParseError when it is readable but holds no usable table. Slots ending
 * in _data supply the rows for the slot of the same name.
 */
#include "engine/TOC.h"
#include "support/CDVolumeFixture.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <discid/discid.h>

using namespace ripwell;
using namespace ripwell::testsupport;

// These enums travel through test columns as meta types. The macro must stand outside any
// namespace, hence the full names.
Q_DECLARE_METATYPE(ripwell::testsupport::TOCForm)
Q_DECLARE_METATYPE(ripwell::testsupport::PlistEncoding)

namespace {

// The table a fixture disc must give, written out independently of the parser.
TOC expectedTOC(const FixtureDisc &disc)
{
    TOC toc;
    for (const FixtureTrack &t : disc.tracks)
        toc.tracks.append(TOC::Track{t.number, t.startSector, t.isAudio});
    toc.leadoutSector = disc.leadoutSector;
    return toc;
}

// The disc ID and TOC string that libdiscid computes for the audio session of a fixture disc.
struct DiscIdOracle {
    // Both strings stay empty when libdiscid refuses the offsets, which the caller has to check
    // before comparing.
    QString id;
    QString tocString;
};

// Needs a disc with at least one audio track, since it reads the first and the last of the list.
// Data tracks are left out, so the numbers passed on may start above 1, as on a data-first disc.
DiscIdOracle oracle(const FixtureDisc &disc)
{
    const QList<FixtureTrack> audio = disc.audioTracks();
    // Slot 0 holds the lead-out and slots 1 to 99 the start of the track with that number, so the
    // array is indexed by track number and not by position in the list.
    int offsets[100] = {};
    offsets[0] = int(disc.discIDLeadout());
    for (const FixtureTrack &t : audio)
        offsets[t.number] = int(t.startSector);
    DiscId *d = discid_new();
    const int ok = discid_put(d, int(audio.first().number), int(audio.last().number), offsets);
    DiscIdOracle result;
    if (ok) {
        result.id = QString::fromLatin1(discid_get_id(d));
        // libdiscid separates the fields with spaces, while musicBrainzTOC() uses plus signs. Both
        // strings are copied into QString here because the originals belong to the handle freed
        // below.
        result.tocString = QString::fromLatin1(discid_get_toc_string(d)).replace(QLatin1Char(' '), QLatin1Char('+'));
    }
    discid_free(d);
    return result;
}

QByteArray plistWith(const QVariantMap &top, PlistEncoding encoding = PlistEncoding::xml)
{
    return encodePlist(top, encoding);
}

// Gives an empty array when the file can't be opened. refusesHostileInput() checks for that, so a
// missing fixture doesn't pass as refused input.
QByteArray hostileFile(const char *name)
{
    QFile file(QStringLiteral(RIPWELL_TEST_FIXTURES_DIR "/hostile/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An XML property list of `levels` arrays, each inside the one before.
QByteArray nestedXMLPlist(int levels)
{
    // The tags are repeated as flat text, so building even 200,000 levels needs no recursion here.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
        + QByteArray("<array>").repeated(levels) + QByteArray("</array>").repeated(levels) + "</plist>\n";
}

// A binary property list of `levels` one-element arrays, each holding the next, the last an integer.
QByteArray nestedBinaryPlist(int levels)
{
    // Writes the lowest byte last and moves up one byte per step: 258 in width 4 becomes 00 00 01
    // 02.
    const auto bigEndian = [](quint64 value, int width) {
        QByteArray bytes(width, '\0');
        for (int i = width - 1; i >= 0; --i, value >>= 8)
            bytes[i] = char(value & 0xFF);
        return bytes;
    };
    // The 8-byte header puts the first object at offset 8. Each array takes 5 bytes, so 3 levels
    // start at 8, 13 and 18, the integer at 23 and the offset table at 25.
    QByteArray data("bplist00");
    QList<quint64> offsets;
    for (int i = 0; i < levels; ++i) {
        offsets.append(quint64(data.size()));
        // A marker for an array of one element, then a 4-byte reference to the next object. Array
        // i points to object i + 1, so the last array points to the integer added after the loop.
        data += char(0xA1) + bigEndian(quint64(i + 1), 4);
    }
    offsets.append(quint64(data.size()));
    data += QByteArray::fromHex("1001");
    // Taken before the offsets are written, since the trailer must give the place where the table
    // starts.
    const quint64 table = quint64(data.size());
    for (quint64 offset : offsets)
        data += bigEndian(offset, 4);
    // The trailer is 32 bytes: 6 unused, the widths of offsets and references (4 each), then the
    // object count, the top object 0 and the table's offset. The widths must match the 4 bytes
    // written above.
    data += QByteArray(6, '\0') + char(4) + char(4) + bigEndian(quint64(offsets.size()), 8) + bigEndian(0, 8)
        + bigEndian(table, 8);
    return data;
}

// The two keys under which the table is looked up. The raw form is used when it is readable, and
// the sessions form otherwise.
const QString kRawKey = QStringLiteral("Format 0x02 TOC Data");
const QString kSessionsKey = QStringLiteral("Sessions");

} // namespace

class TestTOC : public QObject {
    Q_OBJECT

private slots:
    void parsesEveryFormAndEncoding_data();
    void parsesEveryFormAndEncoding();
    void discIdentifiersAgreeWithLibdiscid_data();
    void discIdentifiersAgreeWithLibdiscid();
    void enhancedDiscEndsAudioBeforeTheDataSession();
    void dataFirstDiscStartsIdentifiersAtTheFirstAudioTrack();
    void sessionsFormShiftsBlockScale_data();
    void sessionsFormShiftsBlockScale();
    void sessionsFormSkipsUnusableEntries();
    void rawFormFallsBackToSessions_data();
    void rawFormFallsBackToSessions();
    void rawFormRules();
    void rejectsBadInput_data();
    void rejectsBadInput();
    void refusesHostileInput_data();
    void refusesHostileInput();
    void textBesideTheTableIsRead();
    void shallowNestingStillParses();
    void sectorCount_data();
    void sectorCount();
    void emptyIdentifiersWithoutAudio();
};

void TestTOC::parsesEveryFormAndEncoding_data()
{
    QTest::addColumn<DiscLayout>("layout");
    QTest::addColumn<TOCForm>("form");
    QTest::addColumn<PlistEncoding>("encoding");
    const QList<std::pair<const char *, DiscLayout>> layouts{
        {"plain", DiscLayout::plainAudio}, {"enhanced", DiscLayout::enhanced}, {"data-first", DiscLayout::dataFirst}};
    const QList<std::pair<const char *, TOCForm>> forms{
        {"raw", TOCForm::raw}, {"sessions", TOCForm::sessions}, {"both", TOCForm::both}};
    const QList<std::pair<const char *, PlistEncoding>> encodings{{"xml", PlistEncoding::xml},
                                                                  {"binary", PlistEncoding::binary}};
    // Three layouts, three forms and two encodings give 18 rows, named like "plain raw xml".
    for (const auto &[layoutName, layout] : layouts)
        for (const auto &[formName, form] : forms)
            for (const auto &[encodingName, encoding] : encodings)
                QTest::addRow("%s %s %s", layoutName, formName, encodingName) << layout << form << encoding;
}

void TestTOC::parsesEveryFormAndEncoding()
{
    QFETCH(DiscLayout, layout);
    QFETCH(TOCForm, form);
    QFETCH(PlistEncoding, encoding);
    const FixtureDisc disc = makeDisc(layout, {17595, 190, 227, 4000}, 300, false);
    const TOC toc = TOC::fromPlistData(tocPlist(disc, form, encoding));
    // Compares the whole table, so the form, the encoding and the order of tracks in the input
    // must not show in the result.
    QCOMPARE(toc, expectedTOC(disc));
}

void TestTOC::discIdentifiersAgreeWithLibdiscid_data()
{
    // The rows cover one track, many tracks, and discs where a data track follows or precedes the
    // audio, as these change the first number, the last number or the lead-out that go into the
    // ID.
    QTest::addColumn<DiscLayout>("layout");
    QTest::addColumn<QList<qint64>>("lengths");
    QTest::newRow("plain, 12 tracks") << DiscLayout::plainAudio
                                      << QList<qint64>{17595, 20112, 15000, 18321, 22000, 9000,
                                                       30111, 14000, 16000, 21000, 19000, 25000};
    QTest::newRow("plain, 1 track") << DiscLayout::plainAudio << QList<qint64>{300000};
    QTest::newRow("enhanced, 10 audio tracks")
        << DiscLayout::enhanced << QList<qint64>{17595, 20112, 15000, 18321, 22000, 9000, 30111, 14000, 16000, 21000};
    QTest::newRow("data-first, 11 audio tracks")
        << DiscLayout::dataFirst
        << QList<qint64>{17595, 20112, 15000, 18321, 22000, 9000, 30111, 14000, 16000, 21000, 19000};
}

void TestTOC::discIdentifiersAgreeWithLibdiscid()
{
    QFETCH(DiscLayout, layout);
    QFETCH(QList<qint64>, lengths);
    const FixtureDisc disc = makeDisc(layout, lengths, 30000, false);
    const TOC toc = TOC::fromPlistData(tocPlist(disc, TOCForm::raw, PlistEncoding::binary));
    const DiscIdOracle expected = oracle(disc);
    // Without this check a refusal by libdiscid would show up below as a wrong ID from the parser.
    QVERIFY(!expected.id.isEmpty());
    QCOMPARE(toc.musicBrainzDiscID(), expected.id);
    QCOMPARE(toc.musicBrainzTOC(), expected.tocString);
    QCOMPARE(toc.musicBrainzDiscID().size(), 28);
    // MusicBrainz IDs use a Base64 variant with '.', '_' and '-' in place of '+', '/' and '=', so
    // an ID in plain Base64 could fail here.
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9._-]{28}$")).match(toc.musicBrainzDiscID()).hasMatch());
}

void TestTOC::enhancedDiscEndsAudioBeforeTheDataSession()
{
    const FixtureDisc disc = makeDisc(DiscLayout::enhanced, {165, 190, 227}, 300);
    const TOC toc = TOC::fromPlistData(tocPlist(disc, TOCForm::raw, PlistEncoding::xml));
    // The three audio tracks are numbered 1 to 3, so the data track is number 4.
    const FixtureTrack &data = *disc.track(4);
    QCOMPARE(toc.leadoutSector, disc.leadoutSector);
    // The audio session ends 11400 sectors before the data track starts. The identifiers use that
    // point as their lead-out, while leadoutSector above stays the end of the whole disc.
    QCOMPARE(toc.discIDLeadout(), data.startSector - 11400);
    QCOMPARE(toc.sectorCount(3), 227);
    QCOMPARE(toc.audioTracks().size(), 3);
    const QStringList fields = toc.musicBrainzTOC().split(QLatin1Char('+'));
    // First track, last track, lead-out and three track starts make six fields. The extra
    // parentheses below keep the commas in the braces from splitting the macro's arguments.
    QCOMPARE(fields.size(), 6);
    QCOMPARE(fields.mid(0, 3), (QStringList{"1", "3", QString::number(data.startSector - 11400)}));
}

void TestTOC::dataFirstDiscStartsIdentifiersAtTheFirstAudioTrack()
{
    // Track 1 holds data, so the 11 audio tracks are numbered 2 to 12. No data track follows them,
    // so the lead-out of the disc serves the identifiers unchanged.
    const FixtureDisc disc = makeDisc(DiscLayout::dataFirst, QList<qint64>(11, 200), 300);
    const TOC toc = TOC::fromPlistData(tocPlist(disc, TOCForm::raw, PlistEncoding::xml));
    QVERIFY(toc.musicBrainzTOC().startsWith(QStringLiteral("2+12+")));
    QCOMPARE(toc.discIDLeadout(), toc.leadoutSector);
    QCOMPARE(toc.musicBrainzDiscID(), oracle(disc).id);
}

void TestTOC::sessionsFormShiftsBlockScale_data()
{
    // blockOffset is what the fixture takes off each sector when writing the list; expectedShift
    // is how far the parsed values then lie from the fixture's. With -50 the first start is
    // written as 200 instead of 150 and kept, so the result lies 50 higher.
    QTest::addColumn<qint64>("blockOffset");
    QTest::addColumn<qint64>("expectedShift");
    // Written on the block scale (first track at 0): 150 is added back to every value.
    QTest::newRow("block scale") << qint64(150) << qint64(0);
    // Written on the MSF scale already (first track at 150): kept as it is.
    QTest::newRow("MSF scale") << qint64(0) << qint64(0);
    // A first start above 150 on the block scale is taken as it stands.
    QTest::newRow("first start above 150") << qint64(-50) << qint64(50);
}

void TestTOC::sessionsFormShiftsBlockScale()
{
    QFETCH(qint64, blockOffset);
    QFETCH(qint64, expectedShift);
    const FixtureDisc disc = makeDisc(DiscLayout::enhanced);
    const TOC toc = TOC::fromPlistData(plistWith({{kSessionsKey, sessionsArray(disc, blockOffset)}}));
    TOC expected = expectedTOC(disc);
    // The lead-out moves with the tracks, or the length of the last track would change.
    for (TOC::Track &t : expected.tracks)
        t.startSector += expectedShift;
    expected.leadoutSector += expectedShift;
    QCOMPARE(toc, expected);
}

void TestTOC::sessionsFormSkipsUnusableEntries()
{
    // An invalid QVariant means the key is left out, which differs from a key holding a value of
    // the wrong type.
    const auto entry = [](const QVariant &point, const QVariant &start, const QVariant &data = QVariant()) {
        QVariantMap m;
        if (point.isValid())
            m.insert(QStringLiteral("Point"), point);
        if (start.isValid())
            m.insert(QStringLiteral("Start Block"), start);
        if (data.isValid())
            m.insert(QStringLiteral("Data"), data);
        return QVariant(m);
    };
    // Track 2 comes before track 1 to show that the result is sorted. An entry that can't be used
    // is skipped alone and doesn't spoil its neighbours.
    const QVariantList trackArray{
        entry(qint64(2), qint64(1000)),
        entry(qint64(1), qint64(0), false),
        entry(qint64(3), qint64(2000), true),
        entry(qint64(4), QVariant()),             // no start
        entry(QVariant(), qint64(3000)),          // no number
        entry(QStringLiteral("5"), qint64(3000)), // number not an integer
        entry(qint64(0), qint64(3500)),           // outside 1–99
        entry(qint64(100), qint64(3600)),
        entry(qint64(0xA2), qint64(3700)),
        entry(qint64(6), qint64(2500), QStringLiteral("yes")), // "Data" not a boolean: audio
        QVariant(QStringLiteral("not a dictionary")),
    };
    const QVariantList sessions{
        QVariantMap{{QStringLiteral("Leadout Block"), qint64(2800)}, {QStringLiteral("Track Array"), trackArray}},
        QVariantMap{{QStringLiteral("Leadout Block"), QStringLiteral("9999")}}, // not an integer: 0
    };
    const TOC toc = TOC::fromPlistData(plistWith({{kSessionsKey, sessions}}, PlistEncoding::binary));
    // Track 1 starts at 0, so 150 is added throughout: 1000 becomes 1150 and the lead-out 2800
    // becomes 2950. Tracks 2 and 6 have no boolean "Data" and count as audio; track 3 has true and
    // counts as data. The second session's unusable lead-out doesn't replace the first one's.
    const TOC expected{{{1, 150, true}, {2, 1150, true}, {3, 2150, false}, {6, 2650, true}}, 2950};
    QCOMPARE(toc, expected);
}

void TestTOC::rawFormFallsBackToSessions_data()
{
    QTest::addColumn<QByteArray>("raw");
    const FixtureDisc disc = makeDisc(DiscLayout::plainAudio);
    // One byte short of the 4-byte header and a single 11-byte descriptor.
    QTest::newRow("14 bytes") << rawTOC(disc).left(14);
    // The same tracks and lead-out as the fixture, but with 5 as the ADR value, so they must not
    // be read as positions.
    QList<QByteArray> adr5;
    for (const FixtureTrack &t : disc.tracks)
        adr5.append(rawDescriptor(1, 5, 0, int(t.number), t.startSector));
    adr5.append(rawDescriptor(1, 5, 0, 0xA2, disc.leadoutSector));
    QTest::newRow("no descriptor with ADR 1") << rawTOCFromDescriptors(adr5, 1, 1);
    QList<QByteArray> noLeadout;
    for (const FixtureTrack &t : disc.tracks)
        noLeadout.append(rawDescriptor(1, 1, 0, int(t.number), t.startSector));
    // Tracks and a lead-out are both needed; this row and the next each lack one of them.
    QTest::newRow("tracks without A2") << rawTOCFromDescriptors(noLeadout, 1, 1);
    QTest::newRow("A2 without tracks") << rawTOCFromDescriptors({rawDescriptor(1, 1, 0, 0xA2, disc.leadoutSector)}, 1,
                                                                1);
    QTest::newRow("empty") << QByteArray();
}

void TestTOC::rawFormFallsBackToSessions()
{
    QFETCH(QByteArray, raw);
    // The sessions form describes another disc, so the result shows which form was used.
    const FixtureDisc other = makeDisc(DiscLayout::enhanced, {400, 500});
    const TOC toc = TOC::fromPlistData(plistWith({{kRawKey, raw}, {kSessionsKey, sessionsArray(other)}}));
    // Equality with the other disc shows that nothing from the raw bytes was mixed into the
    // result.
    QCOMPARE(toc, expectedTOC(other));

    // Without a usable "Sessions" the table is unreadable.
    try {
        TOC::fromPlistData(plistWith({{kRawKey, raw}}));
        // Reached when no exception was thrown, which would mean that a table was made from
        // unusable bytes.
        QFAIL("expected TOC::ParseError");
    } catch (const TOC::ParseError &e) {
        QCOMPARE(e.code(), TOC::ParseErrorCode::unreadable);
    }
}

void TestTOC::rawFormRules()
{
    // Descriptors out of order, a later A2 of the same session replacing an earlier one, a
    // descriptor cut off at the end: the table is sorted, uses the last session's final A2 and
    // drops the cut descriptor.
    QList<QByteArray> d{
        rawDescriptor(1, 1, 0, 0xA2, 9000),     rawDescriptor(2, 1, 4, 3, 20000), rawDescriptor(1, 1, 0, 2, 5000),
        rawDescriptor(2, 1, 4, 0xA2, 25000),    rawDescriptor(1, 1, 2, 1, 150), // CONTROL 2 (copy permitted) is still audio
        rawDescriptor(2, 1, 4, 0xA2, 26000),                                    // replaces 25000
        rawDescriptor(1, 1, 0, 0xA0, 1 * 4500),                                 // A0/A1 carry no position
        rawDescriptor(1, 1, 0, 0xB0, 99999),
    };
    QByteArray raw = rawTOCFromDescriptors(d, 1, 2);
    // Track 4 loses its last byte. If the cut descriptor were read anyway, a fourth track would
    // appear in the result.
    raw += rawDescriptor(1, 1, 0, 4, 8000).left(10);
    // Calls the raw parser directly, so no fallback to the sessions form can hide a failure.
    const auto toc = TOC::parseRawTOC(raw);
    QVERIFY(toc);
    // CONTROL 4 makes track 3 a data track. Point 0xB0 with sector 99999 becomes neither a track
    // nor the lead-out.
    const TOC expected{{{1, 150, true}, {2, 5000, true}, {3, 20000, false}}, 26000};
    QCOMPARE(*toc, expected);
}

void TestTOC::rejectsBadInput_data()
{
    QTest::addColumn<QByteArray>("data");
    // True when the bytes can't be read as a property list at all, false when they can but give no
    // table.
    QTest::addColumn<bool>("isPropertyListError");
    const FixtureDisc disc = makeDisc(DiscLayout::plainAudio);
    QTest::newRow("empty data") << QByteArray() << true;
    QTest::newRow("text") << QByteArray("this is not a property list") << true;
    QTest::newRow("raw TOC bytes") << rawTOC(disc) << true;
    QTest::newRow("cut binary plist") << tocPlist(disc, TOCForm::raw, PlistEncoding::binary).left(40) << true;
    QTest::newRow("top level array") << encodePlist(QVariantList{qint64(1)}, PlistEncoding::xml) << false;
    QTest::newRow("top level string") << encodePlist(QStringLiteral("TOC"), PlistEncoding::binary) << false;
    QTest::newRow("neither key") << plistWith({{QStringLiteral("Other"), qint64(1)}}) << false;
    QTest::newRow("raw key holds a string")
        << plistWith({{kRawKey, QString::fromLatin1(rawTOC(disc).toHex())}}) << false;
    QTest::newRow("sessions not an array") << plistWith({{kSessionsKey, QVariantMap{}}}) << false;
    // One entry of the wrong type makes the whole session list unusable, even though the sessions
    // before it are complete. This is stricter than for entries within "Track Array", which are
    // skipped one by one.
    QVariantList mixed = sessionsArray(disc);
    mixed.append(qint64(7));
    QTest::newRow("a session that is no dictionary") << plistWith({{kSessionsKey, mixed}}) << false;
    QVariantList noLeadout = sessionsArray(disc);
    // toMap() returns a copy, so the changed map has to be written back into the list.
    QVariantMap first = noLeadout.first().toMap();
    first.remove(QStringLiteral("Leadout Block"));
    noLeadout[0] = first;
    QTest::newRow("sessions without lead-out") << plistWith({{kSessionsKey, noLeadout}}) << false;
    QVariantList noTracks = sessionsArray(disc);
    first = noTracks.first().toMap();
    first.remove(QStringLiteral("Track Array"));
    noTracks[0] = first;
    QTest::newRow("sessions without tracks") << plistWith({{kSessionsKey, noTracks}}) << false;
}

void TestTOC::rejectsBadInput()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, isPropertyListError);
    try {
        TOC::fromPlistData(data);
        QFAIL("expected an error");
    } catch (const TOC::ParseError &e) {
        // Each handler accepts just the rows that expect its type, so an error of the other kind
        // fails the test too.
        QVERIFY2(!isPropertyListError, "expected PropertyListError");
        QCOMPARE(e.code(), TOC::ParseErrorCode::unreadable);
        QCOMPARE(e.message(), QStringLiteral("The disc’s table of contents couldn’t be read."));
    } catch (const PropertyListError &e) {
        QVERIFY2(isPropertyListError, "expected TOC::ParseError");
        QVERIFY(!e.message().isEmpty());
    }
}

void TestTOC::refusesHostileInput_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("isPropertyListError");
    // The parser aborts the process on these, or recurses until the stack runs out.
    QTest::newRow("UTF-16 key holding U+0000") << hostileFile("key-utf16-nul.bplist") << true;
    QTest::newRow("UTF-16 value holding U+0000") << hostileFile("value-utf16-nul.bplist") << true;
    QTest::newRow("XML string holding a NUL byte") << hostileFile("string-nul.plist") << true;
    // Rows that use these two halves put their text between them as the value of "Name".
    const QByteArray xmlHead = "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>Name</key><string>";
    const QByteArray xmlTail = "</string></dict></plist>\n";
    QTest::newRow("XML string holding a NUL byte in CDATA")
        << xmlHead + QByteArray("<![CDATA[CD\0ROM]]>", 19) + xmlTail << true;
    QTest::newRow("XML string holding a NUL byte after a comment")
        << xmlHead + QByteArray("CD<!-- - -->R\0M", 16) + xmlTail << true;
    QTest::newRow("XML string holding U+0000 as a reference") << xmlHead + "CD&#0;ROM" + xmlTail << true;
    QTest::newRow("XML nested 200,000 deep") << nestedXMLPlist(200000) << true;
    QTest::newRow("binary nested 100,000 deep") << nestedBinaryPlist(100000) << true;
    // Forty levels would not exhaust the stack, so this row checks that depth itself is limited.
    // shallowNestingStillParses() has 20 nested lists accepted, so the limit lies in between.
    QTest::newRow("XML nested 40 deep") << nestedXMLPlist(40) << true;
    // Sector numbers whose arithmetic overflows or gives nonsense.
    QTest::newRow("start near the largest integer") << hostileFile("toc-overflow.plist") << false;
    QTest::newRow("lead-out at the largest integer") << hostileFile("toc-leadout-max.plist") << false;
    QTest::newRow("start at the smallest integer") << hostileFile("toc-negative.plist") << false;
    QTest::newRow("absurd sectors out of order") << hostileFile("toc-absurd.plist") << false;

    // Makes a list with a single complete session, so that the numbers alone can be the reason for
    // refusal. The starts are on the block scale, with the first track at 0.
    const auto session = [](qint64 leadout, const QList<std::pair<qint64, qint64>> &tracks) {
        QVariantList array;
        for (const auto &[number, start] : tracks)
            array.append(QVariantMap{{QStringLiteral("Point"), number}, {QStringLiteral("Start Block"), start}});
        return plistWith({{kSessionsKey,
                           QVariantList{QVariantMap{{QStringLiteral("Leadout Block"), leadout},
                                                    {QStringLiteral("Track Array"), array}}}}},
                         PlistEncoding::binary);
    };
    // Starts that do not rise strictly below the lead-out give tracks of no length.
    QTest::newRow("starts out of order") << session(9000, {{1, 0}, {2, 5000}, {3, 3000}}) << false;
    QTest::newRow("two tracks at one start") << session(9000, {{1, 0}, {2, 4000}, {3, 4000}}) << false;
    QTest::newRow("a start past the lead-out") << session(9000, {{1, 0}, {2, 4000}, {3, 12000}}) << false;
    QTest::newRow("a start at the lead-out") << session(9000, {{1, 0}, {2, 9000}}) << false;
    // The starts 0, 4000 and 5000 do rise, so a check of the order alone would not catch the
    // repeated number.
    QTest::newRow("the same number twice") << session(9000, {{1, 0}, {2, 4000}, {2, 5000}}) << false;
    QList<QByteArray> descriptors{rawDescriptor(1, 1, 0, 1, 150), rawDescriptor(1, 1, 0, 2, 9000),
                                  rawDescriptor(1, 1, 0, 0xA2, 8000)};
    // Track 2 starts at 9000, past the lead-out at 8000. There is no "Sessions" key, so no other
    // table can take its place.
    QTest::newRow("raw form: a start past the lead-out")
        << plistWith({{kRawKey, rawTOCFromDescriptors(descriptors, 1, 1)}}) << false;
}

void TestTOC::refusesHostileInput()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, isPropertyListError);
    // Empty data also raises PropertyListError, so without this check a row whose fixture file is
    // missing would pass.
    QVERIFY(!data.isEmpty());
    try {
        const TOC toc = TOC::fromPlistData(data);
        // The message shows the table that was accepted, which tells more than a bare failure.
        QFAIL(qPrintable(QStringLiteral("parsed as %1").arg(toc.musicBrainzTOC())));
    } catch (const TOC::ParseError &) {
        QVERIFY2(!isPropertyListError, "expected PropertyListError");
    } catch (const PropertyListError &) {
        QVERIFY2(isPropertyListError, "expected TOC::ParseError");
    }
}

void TestTOC::textBesideTheTableIsRead()
{
    // Strings the table does not use are read past, whatever text they hold, in either encoding.
    const FixtureDisc disc = makeDisc(DiscLayout::plainAudio);
    for (PlistEncoding encoding : {PlistEncoding::xml, PlistEncoding::binary}) {
        const QByteArray data = plistWith({{kSessionsKey, sessionsArray(disc)},
                                           {QStringLiteral("Device Name"), QStringLiteral("CD-ROM Drive Ä & <1>")},
                                           {QStringLiteral("Empty"), QString()}},
                                          encoding);
        QCOMPARE(TOC::fromPlistData(data), expectedTOC(disc));
    }
    // XML text as other writers give it: a CDATA section, references, a comment between its parts.
    QByteArray xml = plistWith({{kSessionsKey, sessionsArray(disc)}});
    // Skips the 6 characters of the first "<dict>", the top-level one, so the new key and value
    // land inside it. If the tag were missing, indexOf() would give -1 and the sum 5, which the
    // check below rejects.
    const qsizetype dict = xml.indexOf("<dict>") + 6;
    QVERIFY(dict > 6);
    xml.insert(dict, "<key>Name</key><string><![CDATA[a <b>]]> &amp; &#x41;<!-- c -->d</string>");
    // The added text is not checked itself; what counts is that the table next to it comes out
    // unchanged.
    QCOMPARE(TOC::fromPlistData(xml), expectedTOC(disc));
}

void TestTOC::shallowNestingStillParses()
{
    // Keys the table does not use may hold nested values, within reason, in either encoding.
    QVariant nested = qint64(1);
    // Wraps the integer in one more list per pass, giving 20 lists inside each other.
    for (int i = 0; i < 20; ++i)
        nested = QVariantList{nested};
    const FixtureDisc disc = makeDisc(DiscLayout::plainAudio);
    for (PlistEncoding encoding : {PlistEncoding::xml, PlistEncoding::binary}) {
        const QByteArray data =
            plistWith({{kSessionsKey, sessionsArray(disc)}, {QStringLiteral("Other"), nested}}, encoding);
        QCOMPARE(TOC::fromPlistData(data), expectedTOC(disc));
    }
}

void TestTOC::sectorCount_data()
{
    QTest::addColumn<DiscLayout>("layout");
    QTest::addColumn<qint64>("number");
    QTest::addColumn<qint64>("expected");
    // A track runs to the start of the next one, to the lead-out, or to the gap before a data
    // session. Numbers not on the disc and data tracks give 0 instead of an error.
    QTest::newRow("plain first") << DiscLayout::plainAudio << qint64(1) << qint64(165);
    QTest::newRow("plain last runs to the lead-out") << DiscLayout::plainAudio << qint64(3) << qint64(227);
    QTest::newRow("not on the disc") << DiscLayout::plainAudio << qint64(4) << qint64(0);
    QTest::newRow("zero") << DiscLayout::plainAudio << qint64(0) << qint64(0);
    QTest::newRow("data track") << DiscLayout::dataFirst << qint64(1) << qint64(0);
    QTest::newRow("data-first last audio") << DiscLayout::dataFirst << qint64(4) << qint64(227);
    // Measured to the start of data track 4, the length would also include the 11400 sectors
    // between the sessions.
    QTest::newRow("enhanced last audio stops at the gap") << DiscLayout::enhanced << qint64(3) << qint64(227);
    QTest::newRow("enhanced data track") << DiscLayout::enhanced << qint64(4) << qint64(0);
}

void TestTOC::sectorCount()
{
    QFETCH(DiscLayout, layout);
    QFETCH(qint64, number);
    QFETCH(qint64, expected);
    const TOC toc = TOC::fromPlistData(tocPlist(makeDisc(layout), TOCForm::raw, PlistEncoding::xml));
    QCOMPARE(toc.sectorCount(number), expected);
}

void TestTOC::emptyIdentifiersWithoutAudio()
{
    // Built directly, without the parser, so the test depends on the methods of TOC alone.
    const TOC dataOnly{{{1, 150, false}, {2, 5000, false}}, 9000};
    QVERIFY(dataOnly.audioTracks().isEmpty());
    QCOMPARE(dataOnly.musicBrainzDiscID(), QString());
    QCOMPARE(dataOnly.musicBrainzTOC(), QString());
    // With no audio session to end early, the lead-out of the disc is returned unchanged, while
    // both identifiers are empty.
    QCOMPARE(dataOnly.discIDLeadout(), 9000);
}

// A main function without a GUI application, so the tests run where no display is available.
QTEST_GUILESS_MAIN(TestTOC)
#include "tst_toc.moc"
