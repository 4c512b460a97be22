#include "views/library/LibraryView.h"
#include "views/library/LibraryViewRules.h"
#include "views/library/MoveLibrarySheet.h"
#include "views/library/MoveLibrarySheetRules.h"
#include "views/library/PlayerBar.h"
#include "views/library/PlayerBarRules.h"

#include <QCoreApplication>
#include <QTest>
#include <QTranslator>

#include <functional>

using namespace ripwell;

namespace {

// Translates every text, but only under one context, so a text looked up under any other comes
// back untranslated.
class OneContextTranslator : public QTranslator {
public:
    explicit OneContextTranslator(QByteArray context) : m_context(std::move(context)) { }

    bool isEmpty() const override { return false; }

    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        if (m_context != context)
            return {};
        return QStringLiteral("[%1]").arg(QString::fromUtf8(sourceText));
    }

private:
    QByteArray m_context;
};

} // namespace

using Text = std::function<QString()>;
Q_DECLARE_METATYPE(Text)

// The rules beside a screen translate their texts in that screen's own context, so a text the
// screen and its rules both show (the move sheet's "Move Library") is translated once.
class RulesContextTest : public QObject {
    Q_OBJECT

private slots:
    void translatesInTheScreensContext_data()
    {
        QTest::addColumn<QByteArray>("context");
        QTest::addColumn<Text>("text");
        QTest::addColumn<QString>("expected");

        QTest::newRow("player bar") << QByteArray(PlayerBar::staticMetaObject.className())
                                    << Text([] { return playPauseTitle(true); }) << QStringLiteral("[Pause]");
        QTest::newRow("library view") << QByteArray(LibraryView::staticMetaObject.className())
                                      << Text([] { return favoriteMenuTitle(true); })
                                      << QStringLiteral("[Remove from Favorites]");
        QTest::newRow("move sheet") << QByteArray(MoveLibrarySheet::staticMetaObject.className())
                                    << Text([] { return MoveSheetRules::title(MoveLibrarySession::Step::choose()); })
                                    << QStringLiteral("[Move Library]");
    }

    void translatesInTheScreensContext()
    {
        QFETCH(QByteArray, context);
        QFETCH(Text, text);
        QFETCH(QString, expected);

        OneContextTranslator translator(context);
        QVERIFY(QCoreApplication::installTranslator(&translator));
        const QString shown = text();
        QCoreApplication::removeTranslator(&translator);
        QCOMPARE(shown, expected);
    }
};

QTEST_MAIN(RulesContextTest)
#include "tst_rulescontext.moc"
