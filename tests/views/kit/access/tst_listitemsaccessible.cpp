// The accessible list of Qt's file dialog: its simple list, hidden behind the detailed one and
// sharing its current file, reads no file as focused or showing.

#include "views/kit/access/ListItemsAccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using namespace ripwell;

class ListItemsAccessibleTest : public QObject {
    Q_OBJECT

private slots:
    void hiddenFileListReadsNothingFocused()
    {
        makeFileDialogListsAccessible();
        QTemporaryDir dir;
        for (const char *name : {"a.cue", "b.cue"}) {
            QFile file(QDir(dir.path()).filePath(QLatin1String(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QFileDialog dialog(nullptr, QStringLiteral("Open"), dir.path());
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        // Shown once in the simple list, then in the detailed one: the simple list keeps its place.
        dialog.setViewMode(QFileDialog::List);
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        dialog.setViewMode(QFileDialog::Detail);
        auto *list = dialog.findChild<QListView *>(QStringLiteral("listView"));
        auto *tree = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
        QVERIFY(list && tree);
        QVERIFY(!list->isVisible() && tree->isVisible());
        QTRY_VERIFY(tree->model()->rowCount(tree->rootIndex()) >= 2);
        tree->setFocus(Qt::TabFocusReason);
        tree->selectionModel()->setCurrentIndex(tree->model()->index(0, 0, tree->rootIndex()),
                                                QItemSelectionModel::NoUpdate);

        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(list);
        QVERIFY(accessible);
        QVERIFY(accessible->childCount() >= 2);
        int focused = 0;
        for (int i = 0; i < accessible->childCount(); ++i) {
            QAccessibleInterface *item = accessible->child(i);
            QVERIFY(item);
            if (item->state().focused && !item->state().invisible)
                ++focused;
        }
        // Qt's own items read the detailed list's current file as focused here.
        QCOMPARE(focused, 0);
    }
};

QTEST_MAIN(ListItemsAccessibleTest)
#include "tst_listitemsaccessible.moc"
