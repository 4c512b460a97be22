#include "platform/SettingsStore.h"

#include "support/FileBytes.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace ripwell;
using namespace ripwell::testsupport;

class TestSettingsStore : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_dir.isValid());
    }

    void applicationFileLivesUnderTheProgramsName()
    {
        const QString file = SettingsStore::applicationFilePath();
        QCOMPARE(file, QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                           + QStringLiteral("/ripwell/ripwell.json"));
        QCOMPARE(SettingsStore::openApplication()->fileName(), file);
        QCOMPARE(SettingsStore::application().format(), SettingsStore::format());
    }

    void valuesKeepTheirType_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("true") << QVariant(true);
        QTest::newRow("false") << QVariant(false);
        QTest::newRow("integer") << QVariant(qlonglong(-42));
        QTest::newRow("large integer") << QVariant(qlonglong(1) << 52);
        QTest::newRow("double") << QVariant(0.25);
        QTest::newRow("text") << QVariant(QStringLiteral("true"));
        QTest::newRow("text that looks like data") << QVariant(QStringLiteral("{\"data\":\"AAE=\"}"));
        QTest::newRow("data") << QVariant(QByteArray("\x00\x01\xff{}", 5));
        QTest::newRow("empty data") << QVariant(QByteArray(""));
        QTest::newRow("list") << QVariant(QVariantList{true, QStringLiteral("a"), qlonglong(3)});
        QTest::newRow("map") << QVariant(QVariantMap{{QStringLiteral("x"), QByteArray("y")}});
    }

    void valuesKeepTheirType()
    {
        QFETCH(QVariant, value);
        const QString file = path(QStringLiteral("types-%1.json").arg(QTest::currentDataTag()));
        {
            auto store = SettingsStore::open(file);
            store->setValue(QStringLiteral("group/key"), value);
        }
        auto store = SettingsStore::open(file);
        const QVariant read = store->value(QStringLiteral("group/key"));
        QCOMPARE(read.typeId(), value.typeId() == QMetaType::Int ? QMetaType::LongLong : value.typeId());
        QCOMPARE(read, value);
        QCOMPARE(store->status(), QSettings::NoError);
    }

    void corruptFileReadsEmptyAndIsLeftAlone_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("cut short") << QByteArray("{\"verifyReads\": tr");
        QTest::newRow("not an object") << QByteArray("[true]");
        QTest::newRow("binary") << QByteArray("\x00\x9f\x92\x96", 4);
    }

    void corruptFileReadsEmptyAndIsLeftAlone()
    {
        QFETCH(QByteArray, text);
        const QString file = path(QStringLiteral("corrupt-%1.json").arg(QTest::currentDataTag()));
        writeFileBytes(file, text);
        {
            auto store = SettingsStore::open(file);
            QVERIFY(store->allKeys().isEmpty());
            QVERIFY(!store->value(QStringLiteral("verifyReads")).isValid());
            store->sync();
        }
        // Read but not written: the file is as it was.
        QCOMPARE(readFileBytes(file), text);

        // The next assignment writes a sound file.
        {
            auto store = SettingsStore::open(file);
            store->setValue(QStringLiteral("verifyReads"), true);
        }
        auto store = SettingsStore::open(file);
        QCOMPARE(store->status(), QSettings::NoError);
        QCOMPARE(store->value(QStringLiteral("verifyReads")), QVariant(true));
    }

    void writesReplaceTheFile()
    {
        // The file is replaced in one step (a new file renamed over the old), never rewritten in
        // place: a reader holding the old file keeps seeing the old contents.
        const QString file = path(QStringLiteral("replaced.json"));
        {
            auto store = SettingsStore::open(file);
            store->setValue(QStringLiteral("layout"), QStringLiteral("flat"));
        }
        QFile old(file);
        QVERIFY(old.open(QIODevice::ReadOnly));
        const QByteArray before = readFileBytes(file);
        {
            auto store = SettingsStore::open(file);
            store->setValue(QStringLiteral("layout"), QStringLiteral("album"));
        }
        QCOMPARE(old.readAll(), before);
        QVERIFY(readFileBytes(file).contains("\"album\""));
    }
};

QTEST_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
