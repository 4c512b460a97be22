#include "views/desktop/DiscSourceDialog.h"

#include "platform/LocalPaths.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ripwell;

class TestDiscSourceDialog : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // Acts on the dialog once it is up: chooses `path` (nothing = cancel) and records its texts.
    void answerDialog(const QString &path, QString *acceptLabel, QString *title)
    {
        auto *timer = new QTimer(this);
        timer->setInterval(10);
        connect(timer, &QTimer::timeout, this, [=] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            timer->stop();
            timer->deleteLater();
            *title = dialog->windowTitle();
            if (path.isEmpty()) {
                *acceptLabel = dialog->labelText(QFileDialog::Accept);
                dialog->reject();
                return;
            }
            // Typed, as a user may: a click on an item depends on the dialog's background listing.
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            if (!name) {
                dialog->reject();
                return;
            }
            name->setText(path);
            // The button keeps its name with a folder in the field too.
            QCoreApplication::processEvents();
            *acceptLabel = dialog->labelText(QFileDialog::Accept);
            QMetaObject::invokeMethod(dialog, "accept");
        });
        timer->start();
    }

private slots:
    void choose_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QByteArray>("itemBytes"); // the item's name on disk, when it is not UTF-8
        QTest::newRow("a volume folder") << QStringLiteral("Volume") << QByteArray();
        QTest::newRow("a CUE sheet") << QStringLiteral("disc.cue") << QByteArray();
        QTest::newRow("a device node") << QStringLiteral("/dev/null") << QByteArray();
        QTest::newRow("cancelled") << QString() << QByteArray();
        // The dialog shows such a name with U+FFFD; what it hands back is the name's very bytes.
        QTest::newRow("a folder not named in UTF-8") << QString() << QByteArray("Bj\xf6rk");
        QTest::newRow("a CUE sheet not named in UTF-8") << QString() << QByteArray("Caf\xe9.cue");
    }

    void choose()
    {
        QFETCH(QString, item);
        QFETCH(QByteArray, itemBytes);
        QDir(m_dir.path()).mkpath(QStringLiteral("Volume"));
        QFile cue(m_dir.filePath(QStringLiteral("disc.cue")));
        QVERIFY(cue.open(QIODevice::WriteOnly));
        cue.close();

        QString path = item.isEmpty() || item.startsWith(QLatin1Char('/')) ? item : m_dir.filePath(item);
        QString typed = path;
        if (!itemBytes.isEmpty()) {
            const QByteArray bytes = QFile::encodeName(m_dir.path()) + '/' + itemBytes;
            if (itemBytes.endsWith(".cue"))
                QVERIFY(::close(::open(bytes.constData(), O_WRONLY | O_CREAT, 0600)) == 0);
            else
                QCOMPARE(::mkdir(bytes.constData(), 0700), 0);
            path = decodedPath(bytes);
            typed = QFile::decodeName(bytes);
        }
        QString acceptLabel, title;
        answerDialog(typed, &acceptLabel, &title);
        const auto chosen = chooseDiscSourceInDialog(
            {m_dir.path(), QStringLiteral("Allow Access"), QStringLiteral("Click Allow Access to read this CD.")});
        QCOMPARE(acceptLabel, QStringLiteral("Allow Access"));
        QCOMPARE(title, QStringLiteral("Click Allow Access to read this CD."));
        QCOMPARE(chosen, path.isEmpty() ? std::nullopt : std::optional<QString>(path));
    }

    // With a title, the message is a line of its own under the list, and the filters list CUE
    // sheets while folders stay in view.
    void titleMessageAndFilters()
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("Volume"));
        DiscSourceChoice choice;
        choice.startFolder = m_dir.path();
        choice.title = QStringLiteral("Open Audio CD");
        choice.acceptLabel = QStringLiteral("Open");
        choice.message = QStringLiteral("Choose <b>a CD</b>.");
        choice.nameFilters = {QStringLiteral("CD images (*.cue)"), QStringLiteral("All Files (*)")};
        const std::unique_ptr<QDialog> made = makeDiscSourceDialog(choice);
        auto *dialog = qobject_cast<QFileDialog *>(made.get());
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Open Audio CD"));
        QCOMPARE(dialog->nameFilters(), choice.nameFilters);
        QCOMPARE(dialog->selectedNameFilter(), QStringLiteral("CD images (*.cue)"));
        QVERIFY(dialog->filter().testFlag(QDir::AllDirs));
        auto *message = dialog->findChild<QLabel *>(QStringLiteral("message"));
        QVERIFY(message);
        QCOMPARE(message->text(), choice.message);
        QCOMPARE(message->textFormat(), Qt::PlainText);
    }

    // The file the keyboard is at reads as focused only while the file list has the focus; with
    // the focus on the name line no file does, and going back to the list finds the same file.
    void currentFileReadsFocusedOnlyInTheList()
    {
        for (const char *name : {"a.cue", "b.cue", "c.cue"}) {
            QFile file(QDir(m_dir.path()).filePath(QLatin1String(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        DiscSourceChoice choice;
        choice.startFolder = m_dir.path();
        choice.acceptLabel = QStringLiteral("Open");
        const std::unique_ptr<QDialog> made = makeDiscSourceDialog(choice);
        made->show();
        QApplication::setActiveWindow(made.get());
        QVERIFY(QTest::qWaitForWindowActive(made.get()));
        QAbstractItemView *list = nullptr;
        for (QAbstractItemView *view : made->findChildren<QAbstractItemView *>()) {
            if (view->isVisible()
                && (view->objectName() == QLatin1String("treeView") || view->objectName() == QLatin1String("listView")))
                list = view;
        }
        QVERIFY(list);
        // The folder is listed in the background; other tests' files may share it.
        QTRY_VERIFY(list->model()->rowCount(list->rootIndex()) >= 3);
        auto *line = made->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(line);

        list->setFocus(Qt::TabFocusReason);
        const QModelIndexList found =
            list->model()->match(list->model()->index(0, 0, list->rootIndex()), Qt::DisplayRole,
                                 QStringLiteral("b.cue"), 1, Qt::MatchExactly);
        QCOMPARE(found.size(), 1);
        const QModelIndex second = found.constFirst();
        list->selectionModel()->setCurrentIndex(second, QItemSelectionModel::NoUpdate);
        QCOMPARE(focusedFiles(list), QStringList{QStringLiteral("b.cue")});

        line->setFocus(Qt::TabFocusReason);
        QVERIFY(line->hasFocus());
        QCOMPARE(focusedFiles(list), QStringList());

        list->setFocus(Qt::TabFocusReason);
        QCOMPARE(list->currentIndex(), QModelIndex(second));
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
