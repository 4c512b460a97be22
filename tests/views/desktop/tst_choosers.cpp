// Every chooser the program puts in place hands back the chosen item's very bytes, also for a
// name that is not UTF-8, which Qt's dialogs list with U+FFFD in place of its odd bytes.

#include "engine/DiscAccess.h"
#include "platform/DiscSourceChooser.h"
#include "platform/FileDialogs.h"
#include "platform/LocalPaths.h"
#include "views/desktop/DesktopAdapters.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ripwell;

namespace {

// Notes which of the installed file dialogs was shown, and shows it.
class RecordingFileDialogs : public FileDialogs {
public:
    explicit RecordingFileDialogs(FileDialogs *shown) : m_shown(shown) { }
    QStringList shown;
    std::optional<QString> chooseFolder(const FolderRequest &request) override
    {
        shown << QStringLiteral("folder");
        return m_shown->chooseFolder(request);
    }
    std::optional<QString> chooseImage(const ImageRequest &request) override
    {
        shown << QStringLiteral("picture");
        return m_shown->chooseImage(request);
    }

private:
    FileDialogs *m_shown;
};

} // namespace

class TestChoosers : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // What the test made, by its bytes: the temporary folder's own clean-up goes by text, which
    // misses a name that is not UTF-8.
    QList<QByteArray> m_made;

    // Answers the next file dialog as a user who types the name as the dialog lists it. A name
    // Qt refuses ("Directory not found") is given up: its message is closed and the dialog
    // cancelled, so that the chooser answers none. The timer goes with the chooser's answer.
    QTimer *answerWith(const QString &typed)
    {
        auto *timer = new QTimer(this);
        timer->setInterval(10);
        auto accepted = std::make_shared<bool>(false);
        connect(timer, &QTimer::timeout, this, [typed, accepted] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *refusal = qobject_cast<QMessageBox *>(modal)) {
                refusal->done(QMessageBox::Ok);
                return;
            }
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            if (!dialog)
                return;
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            if (*accepted || !name) {
                dialog->reject();
                return;
            }
            *accepted = true;
            name->setText(typed);
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        });
        timer->start();
        return timer;
    }

    // Makes `name` (bytes, in the test folder) a folder, or a file holding `contents`; its path.
    QByteArray make(const QByteArray &name, bool folder, const QByteArray &contents = {})
    {
        const QByteArray path = QFile::encodeName(m_dir.path()) + '/' + name;
        if (folder) {
            if (::mkdir(path.constData(), 0700) != 0)
                return {};
            m_made << path;
            return path;
        }
        const int descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (descriptor < 0)
            return {};
        m_made << path;
        const bool written = ::write(descriptor, contents.constData(), size_t(contents.size())) == contents.size();
        ::close(descriptor);
        return written ? path : QByteArray();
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

    void everyChooserAnswersTheChosenBytes()
    {
        QVERIFY(m_dir.isValid());
        DesktopAdapters adapters;
        RecordingFileDialogs recording(&FileDialogs::shared());
        FileDialogs *installed = FileDialogs::setShared(&recording);
        QStringList discShown;
        DiscSourceChooser installedChooser = setDiscSourceChooser(DiscSourceChooser());
        setDiscSourceChooser([&discShown, installedChooser](const DiscSourceChoice &choice) {
            discShown << QStringLiteral("disc source");
            return installedChooser(choice);
        });

        QByteArray picture;
        {
            QBuffer buffer(&picture);
            QImage image(4, 4, QImage::Format_RGB32);
            image.fill(Qt::darkGreen);
            QVERIFY(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"));
        }

        // Each chooser, as the part of the program that shows it asks, with an item whose name
        // is in ISO-8859-1 bytes.
        struct Walk {
            QString what;
            QByteArray name;
            bool folder;
            std::function<std::optional<QString>()> choose;
        };
        const QList<Walk> walks{
            {QStringLiteral("the library folder (Settings)"), "Sammlung-\xe4rger", true,
             [] {
                 return FileDialogs::shared().chooseFolder(
                     {QStringLiteral("Choose the folder for your ripped music."), QStringLiteral("Choose"), {}, true});
             }},
            {QStringLiteral("the move's destination"), "Neues Zuhause f\xfcr Musik", true,
             [] {
                 return FileDialogs::shared().chooseFolder(
                     {QStringLiteral("Choose the new folder for your library."), QStringLiteral("Choose"), {}, true});
             }},
            {QStringLiteral("a cover picture"), "H\xfclle.png", false,
             [] {
                 return FileDialogs::shared().chooseImage(
                     {QStringLiteral("Choose an Image"), QStringLiteral("Use Image"), {}});
             }},
            {QStringLiteral("a disc folder"), "Platte-\xe4", true, [] { return chooseDisc(); }},
            {QStringLiteral("a disc's CUE sheet"), "Caf\xe9.cue", false, [] { return chooseDisc(); }},
        };
        QStringList wrong;
        for (const Walk &walk : walks) {
            const QByteArray bytes = make(walk.name, walk.folder, walk.folder ? QByteArray() : picture);
            QVERIFY2(!bytes.isEmpty(), qPrintable(walk.what));
            // What the dialog lists, and so what a user picks or types.
            QTimer *answering = answerWith(QString::fromUtf8(bytes));
            const std::optional<QString> chosen = walk.choose();
            delete answering;
            if (!chosen)
                wrong << walk.what + QStringLiteral(": nothing chosen");
            else if (encodedPath(*chosen) != bytes)
                wrong << walk.what + QStringLiteral(": ") + *chosen;
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));

        // Every chooser of the program was walked: a file dialog of each kind and the disc chooser.
        FileDialogs::setShared(installed);
        setDiscSourceChooser(installedChooser);
        QStringList walked = recording.shown + discShown;
        walked.removeDuplicates();
        walked.sort();
        QCOMPARE(walked,
                 (QStringList{QStringLiteral("disc source"), QStringLiteral("folder"), QStringLiteral("picture")}));
    }

private:
    // The disc chooser as the application asks it, for an audio CD to open.
    static std::optional<QString> chooseDisc()
    {
        const std::optional<QUrl> chosen = DiscAccess::requestAccess(std::nullopt);
        if (!chosen)
            return std::nullopt;
        return localPath(*chosen);
    }
};

QTEST_MAIN(TestChoosers)
#include "tst_choosers.moc"
