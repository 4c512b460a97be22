#include "views/desktop/DiscSourceDialog.h"

#include "platform/LocalPaths.h"
#include "views/desktop/FolderListing.h"
#include "views/desktop/ListingChooser.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ripwell;

namespace {

// The names shown in the chooser's list of items, in their order.
QStringList shownItems(const QAbstractItemView *list)
{
    QStringList names;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        names << list->model()->index(row, 0).data().toString();
    return names;
}

} // namespace

class TestDiscSourceDialog : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QList<QByteArray> m_made;

    // Acts on the chooser once it is up, as a person does, and records its texts: `typed` is
    // typed into the name field and Return pressed; `picked` (a name as the list shows it) is
    // reached in the list with the keys, then the confirm button is pressed with Space; with
    // neither, Escape cancels.
    void answerDialog(const QString &typed, const QString &picked, QString *acceptLabel, QString *title)
    {
        auto *timer = new QTimer(this);
        timer->setInterval(10);
        connect(timer, &QTimer::timeout, this, [=] {
            auto *dialog = qobject_cast<ListingChooser *>(QApplication::activeModalWidget());
            if (!dialog || !QTest::qWaitForWindowActive(dialog))
                return;
            timer->stop();
            timer->deleteLater();
            *title = dialog->windowTitle();
            auto *accept = dialog->findChild<QPushButton *>(QStringLiteral("accept"));
            auto *list = dialog->findChild<QListView *>(QStringLiteral("items"));
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("name"));
            *acceptLabel = accept ? accept->text() : QString();
            if (!accept || !list || !name
                || !QTest::qWaitFor([dialog] { return !dialog->listing()->isListing(); }, 10000)) {
                dialog->reject();
                return;
            }
            if (!typed.isEmpty()) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                if (!name->hasFocus()) {
                    dialog->reject();
                    return;
                }
                QTest::keyClicks(name, typed);
                QTest::keyClick(name, Qt::Key_Return);
            } else if (!picked.isEmpty()) {
                const int row = int(shownItems(list).indexOf(picked));
                if (row < 0 || !list->hasFocus()) {
                    dialog->reject();
                    return;
                }
                QTest::keyClick(list, Qt::Key_Home);
                for (int i = 0; i < row; ++i)
                    QTest::keyClick(list, Qt::Key_Down);
                if (!list->selectionModel()->isSelected(list->model()->index(row, 0)))
                    QTest::keyClick(list, Qt::Key_Space);
                accept->setFocus(Qt::TabFocusReason);
                QTest::keyClick(accept, Qt::Key_Space);
            } else {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            }
            // What the chooser refused leaves it open: the person gives up.
            if (dialog->isVisible())
                dialog->reject();
        });
        timer->start();
    }

private slots:
    void cleanup()
    {
        for (const QByteArray &path : std::as_const(m_made)) {
            if (::unlink(path.constData()) != 0)
                ::rmdir(path.constData());
        }
        m_made.clear();
    }

    void choose_data()
    {
        QTest::addColumn<QString>("item");     // typed: a name in the folder, or a whole path
        QTest::addColumn<QByteArray>("bytes"); // picked in the list: the item's name on disk
        QTest::newRow("a volume folder") << QStringLiteral("Volume") << QByteArray();
        QTest::newRow("a CUE sheet") << QStringLiteral("disc.cue") << QByteArray();
        QTest::newRow("a device node") << QStringLiteral("/dev/null") << QByteArray();
        QTest::newRow("cancelled") << QString() << QByteArray();
        // The list shows such a name with U+FFFD; what the chooser hands back is its very bytes.
        QTest::newRow("a folder not named in UTF-8") << QString() << QByteArray("Bj\xf6rk");
        QTest::newRow("a CUE sheet not named in UTF-8") << QString() << QByteArray("Caf\xe9.cue");
    }

    void choose()
    {
        QFETCH(QString, item);
        QFETCH(QByteArray, bytes);
        QDir(m_dir.path()).mkpath(QStringLiteral("Volume"));
        QFile cue(m_dir.filePath(QStringLiteral("disc.cue")));
        QVERIFY(cue.open(QIODevice::WriteOnly));
        cue.close();

        QString expected = item.isEmpty() || item.startsWith(QLatin1Char('/')) ? item : m_dir.filePath(item);
        QString picked;
        if (!bytes.isEmpty()) {
            const QByteArray path = QFile::encodeName(m_dir.path()) + '/' + bytes;
            if (bytes.endsWith(".cue"))
                QVERIFY(::close(::open(path.constData(), O_WRONLY | O_CREAT, 0600)) == 0);
            else
                QCOMPARE(::mkdir(path.constData(), 0700), 0);
            m_made << path;
            expected = decodedPath(path);
            picked = shownName(decodedPath(bytes));
        }
        QString acceptLabel, title;
        answerDialog(item, picked, &acceptLabel, &title);
        const auto chosen = chooseDiscSourceInDialog(
            {m_dir.path(), QStringLiteral("Allow Access"), QStringLiteral("Click Allow Access to read this CD.")});
        QCOMPARE(acceptLabel, QStringLiteral("Allow Access"));
        QCOMPARE(title, QStringLiteral("Click Allow Access to read this CD."));
        QCOMPARE(chosen, expected.isEmpty() ? std::nullopt : std::optional<QString>(expected));
        if (chosen)
            QCOMPARE(encodedPath(*chosen), encodedPath(expected));
    }

    // With a title, the message is a line of its own under the list, and the filters list CUE
    // sheets while folders stay in view; the other filter shows every file.
    void titleMessageAndFilters()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath(QStringLiteral("Volume"));
        for (const char *name : {"disc.cue", "disc.bin"}) {
            QFile file(QDir(dir.path()).filePath(QLatin1String(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        DiscSourceChoice choice;
        choice.startFolder = dir.path();
        choice.title = QStringLiteral("Open Audio CD");
        choice.acceptLabel = QStringLiteral("Open");
        choice.message = QStringLiteral("Choose <b>a CD</b>.");
        choice.nameFilters = {QStringLiteral("CD images (*.cue)"), QStringLiteral("All Files (*)")};
        const std::unique_ptr<QDialog> made = makeDiscSourceDialog(choice);
        QCOMPARE(made->windowTitle(), QStringLiteral("Open Audio CD"));
        auto *message = made->findChild<QLabel *>(QStringLiteral("message"));
        QVERIFY(message);
        QCOMPARE(message->text(), choice.message);
        QCOMPARE(message->textFormat(), Qt::PlainText);
        auto *filters = made->findChild<QComboBox *>(QStringLiteral("filters"));
        QVERIFY(filters);
        QCOMPARE(filters->currentText(), choice.nameFilters.constFirst());
        auto *list = made->findChild<QListView *>(QStringLiteral("items"));
        QVERIFY(list);
        QTRY_COMPARE(shownItems(list), (QStringList{QStringLiteral("Volume"), QStringLiteral("disc.cue")}));

        made->show();
        QVERIFY(QTest::qWaitForWindowActive(made.get()));
        filters->setFocus(Qt::TabFocusReason);
        QTest::keyClick(filters, Qt::Key_Down);
        QCOMPARE(filters->currentText(), choice.nameFilters.constLast());
        QCOMPARE(shownItems(list),
                 (QStringList{QStringLiteral("Volume"), QStringLiteral("disc.bin"), QStringLiteral("disc.cue")}));
    }

    // The file the keyboard is at reads as focused only while the list has the focus; with the
    // focus on the name line no file does, and going back to the list finds the same file.
    void currentFileReadsFocusedOnlyInTheList()
    {
        QTemporaryDir dir;
        for (const char *name : {"a.cue", "b.cue", "c.cue"}) {
            QFile file(QDir(dir.path()).filePath(QLatin1String(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        DiscSourceChoice choice;
        choice.startFolder = dir.path();
        choice.acceptLabel = QStringLiteral("Open");
        const std::unique_ptr<QDialog> made = makeDiscSourceDialog(choice);
        made->show();
        QApplication::setActiveWindow(made.get());
        QVERIFY(QTest::qWaitForWindowActive(made.get()));
        auto *list = made->findChild<QListView *>(QStringLiteral("items"));
        QVERIFY(list);
        QTRY_COMPARE(list->model()->rowCount(), 3);
        auto *line = made->findChild<QLineEdit *>(QStringLiteral("name"));
        QVERIFY(line);

        list->setFocus(Qt::TabFocusReason);
        QTest::keyClick(list, Qt::Key_Home);
        QTest::keyClick(list, Qt::Key_Down);
        const QModelIndex second = list->model()->index(1, 0);
        QCOMPARE(list->currentIndex(), second);
        QCOMPARE(focusedFiles(list), QStringList{QStringLiteral("b.cue")});

        QTest::keyClick(list, Qt::Key_Tab);
        QVERIFY(line->hasFocus());
        QCOMPARE(focusedFiles(list), QStringList());

        QTest::keyClick(line, Qt::Key_Backtab);
        QVERIFY(list->hasFocus());
        QCOMPARE(list->currentIndex(), second);
        QCOMPARE(focusedFiles(list), QStringList{QStringLiteral("b.cue")});
    }

private:
    // The names of the items of `view` that read as focused to a screen reader.
    static QStringList focusedFiles(QAbstractItemView *view)
    {
        QStringList names;
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(view);
        for (int i = 0; accessible && i < accessible->childCount(); ++i) {
            QAccessibleInterface *item = accessible->child(i);
            if (item && item->state().focused)
                names << item->text(QAccessible::Name);
        }
        return names;
    }
};

QTEST_MAIN(TestDiscSourceDialog)
#include "tst_discsourcedialog.moc"
