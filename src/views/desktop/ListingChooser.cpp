#include "views/desktop/ListingChooser.h"

#include "library/FileQueue.h"
#include "platform/LocalPaths.h"
#include "platform/MountTable.h"
#include "views/desktop/FolderListing.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <dirent.h>
#include <sys/stat.h>

namespace ripwell {

namespace {

// A typed path whose names may show U+FFFD in place of odd bytes (copied from what this chooser
// or another program showed), each such name taken back to its very bytes from its folder's
// listing; the path as it is when a listing has not exactly one such name.
QString carriedPath(const QString &shown)
{
    if (!shown.startsWith(QLatin1Char('/')) || !shown.contains(QChar(QChar::ReplacementCharacter)))
        return shown;
    QString path;
    for (const QString &name : shown.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        QString found = name;
        if (name.contains(QChar(QChar::ReplacementCharacter))) {
            int matches = 0;
            const QByteArray folder = encodedPath(path.isEmpty() ? QStringLiteral("/") : path);
            if (DIR *dir = ::opendir(folder.constData())) {
                while (const dirent *entry = ::readdir(dir)) {
                    const QString listed = decodedPath(entry->d_name);
                    if (shownName(listed) == name) {
                        found = listed;
                        ++matches;
                    }
                }
                ::closedir(dir);
            }
            if (matches != 1)
                return shown;
        }
        path += QLatin1Char('/') + found;
    }
    return path;
}

constexpr int kPathRole = Qt::UserRole + 1;

QString homeFolder()
{
    return QDir::homePath();
}

// The folder as the chooser names it: the home folder shortened to "~", odd bytes as U+FFFD.
QString folderText(const QString &folder)
{
    const QString home = homeFolder();
    if (folder == home)
        return QStringLiteral("~");
    if (folder.startsWith(home + QLatin1Char('/')))
        return shownName(QStringLiteral("~") + folder.mid(home.size()));
    return shownName(folder);
}

// The folder that holds `path` ("/" for "/" itself).
QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Return, or the keypad's Enter, without a command's modifier.
bool isReturn(const QKeyEvent *key)
{
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

} // namespace

ListingChooser::ListingChooser(const Request &request, QWidget *parent)
    : QDialog(parent), m_request(request), m_listing(new FolderListing(this))
{
    setObjectName(QStringLiteral("chooser"));
    setWindowTitle(request.title);
    setAccessibleName(request.title);
    setSizeGripEnabled(true);
    resize(760, 520);

    auto *layout = new QVBoxLayout(this);

    // Where the list is: up one folder, and the folder shown.
    auto *where = new QHBoxLayout;
    m_up = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogToParent), QString(), this);
    m_up->setObjectName(QStringLiteral("up"));
    m_up->setAccessibleName(tr("Enclosing Folder"));
    m_up->setToolTip(tr("Enclosing Folder (Alt+Up)"));
    m_up->setAutoDefault(false);
    where->addWidget(m_up);
    m_location = new QLabel(this);
    m_location->setObjectName(QStringLiteral("location"));
    m_location->setTextFormat(Qt::PlainText);
    m_location->setTextInteractionFlags(Qt::TextSelectableByMouse);
    where->addWidget(m_location, 1);
    layout->addLayout(where);

    // The places beside the folder's items.
    auto *lists = new QHBoxLayout;
    // Both lists read their items as focused only while the list has the focus: the accessible
    // lists the program installs at start (views/kit, ListItemsAccessible) serve a list so marked,
    // before anything asks for its accessible interface. Qt's own read the current place or item
    // as focused wherever the focus is.
    const char *const ownListItems = "ripwellListItemsAccessible";
    m_places = new QListWidget(this);
    m_places->setProperty(ownListItems, true);
    m_places->setObjectName(QStringLiteral("places"));
    m_places->setAccessibleName(tr("Places"));
    m_places->setMaximumWidth(180);
    lists->addWidget(m_places);
    m_list = new QListView(this);
    m_list->setProperty(ownListItems, true);
    m_list->setObjectName(QStringLiteral("items"));
    m_list->setAccessibleName(tr("Items"));
    m_list->setModel(m_listing);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setUniformItemSizes(true);
    lists->addWidget(m_list, 1);
    layout->addLayout(lists, 1);

    // The name: the picked item's, or one typed.
    auto *nameRow = new QHBoxLayout;
    auto *nameLabel = new QLabel(tr("Name:"), this);
    nameRow->addWidget(nameLabel);
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("name"));
    m_name->setAccessibleName(tr("Name"));
    nameLabel->setBuddy(m_name);
    nameRow->addWidget(m_name, 1);
    if (request.nameFilters.size() > 1) {
        m_filters = new QComboBox(this);
        m_filters->setObjectName(QStringLiteral("filters"));
        m_filters->setAccessibleName(tr("Show"));
        m_filters->addItems(request.nameFilters);
        nameRow->addWidget(m_filters);
    }
    layout->addLayout(nameRow);

    if (!request.message.isEmpty()) {
        auto *message = new QLabel(request.message, this);
        message->setObjectName(QStringLiteral("message"));
        message->setTextFormat(Qt::PlainText);
        message->setWordWrap(true);
        layout->addWidget(message);
    }
    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("problem"));
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->setWordWrap(true);
    m_problem->hide();
    layout->addWidget(m_problem);

    auto *buttons = new QHBoxLayout;
    if (request.canCreateFolders && request.takes != Takes::files) {
        m_newFolder = new QPushButton(tr("New Folder…"), this);
        m_newFolder->setObjectName(QStringLiteral("newFolder"));
        m_newFolder->setAccessibleName(tr("New Folder…"));
        m_newFolder->setAutoDefault(false);
        buttons->addWidget(m_newFolder);
        connect(m_newFolder, &QPushButton::clicked, this, &ListingChooser::newFolder);
    }
    buttons->addStretch(1);
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_cancel->setAccessibleName(tr("Cancel"));
    m_cancel->setAutoDefault(false);
    buttons->addWidget(m_cancel);
    const QString acceptLabel = request.acceptLabel.isEmpty() ? tr("Choose") : request.acceptLabel;
    m_accept = new QPushButton(acceptLabel, this);
    m_accept->setObjectName(QStringLiteral("accept"));
    m_accept->setAccessibleName(acceptLabel);
    m_accept->setDefault(true);
    buttons->addWidget(m_accept);
    layout->addLayout(buttons);

    setTabOrder(m_places, m_up);
    setTabOrder(m_up, m_list);
    setTabOrder(m_list, m_name);
    QWidget *last = m_name;
    for (QWidget *next : {static_cast<QWidget *>(m_filters), static_cast<QWidget *>(m_newFolder),
                          static_cast<QWidget *>(m_cancel), static_cast<QWidget *>(m_accept)}) {
        if (next) {
            setTabOrder(last, next);
            last = next;
        }
    }

    const bool foldersOnly = request.takes == Takes::folders;
    m_listing->setFileFilter(filterPatterns(request.nameFilters.value(0)), foldersOnly);
    if (m_filters) {
        connect(m_filters, &QComboBox::currentIndexChanged, this, [this, foldersOnly](int index) {
            m_listing->setFileFilter(filterPatterns(m_request.nameFilters.value(index)), foldersOnly);
        });
    }

    connect(m_up, &QPushButton::clicked, this, &ListingChooser::goUp);
    auto *upKey = new QAction(this);
    upKey->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Up));
    connect(upKey, &QAction::triggered, this, &ListingChooser::goUp);
    addAction(upKey);
    connect(m_accept, &QPushButton::clicked, this, &ListingChooser::press);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_list, &QAbstractItemView::activated, this, &ListingChooser::enter);
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const QModelIndexList picked = m_list->selectionModel()->selectedIndexes();
        if (!picked.isEmpty())
            itemPicked(picked.constFirst());
    });
    connect(m_name, &QLineEdit::textChanged, this, [this] {
        showProblem(QString());
        updateButton();
    });
    connect(m_places, &QListWidget::itemActivated, this,
            [this](QListWidgetItem *item) { openFolder(item->data(kPathRole).toString()); });
    connect(m_places, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { openFolder(item->data(kPathRole).toString()); });
    connect(m_listing, &FolderListing::listed, this, [this] {
        const int row = m_listing->rowOf(std::exchange(m_selectOnListing, QString()));
        if (row < 0)
            return;
        // The keyboard is at the folder just left, or made; nothing is picked by that.
        const QModelIndex index = m_listing->index(row);
        if (m_list->hasFocus())
            m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        else
            m_current = index;
        m_list->scrollTo(index);
    });

    // The list's current item reads as focused to a screen reader wherever the keyboard is: it
    // lasts only while the list has the focus, and comes back with it.
    m_list->installEventFilter(this);
    m_places->installEventFilter(this);

    fillPlaces();
    openFolder(request.startFolder.isEmpty() ? homeFolder() : request.startFolder);
    m_list->setFocus(Qt::OtherFocusReason);
    updateButton();
}

ListingChooser::~ListingChooser() = default;

QString ListingChooser::folder() const
{
    return m_listing->folder();
}

void ListingChooser::fillPlaces()
{
    auto addPlace = [this](const QString &name, const QString &path, QStyle::StandardPixmap icon) {
        auto *item = new QListWidgetItem(style()->standardIcon(icon), name, m_places);
        item->setData(kPathRole, path);
        item->setToolTip(shownName(path));
    };
    addPlace(tr("Home"), homeFolder(), QStyle::SP_DirHomeIcon);
    addPlace(tr("This Computer"), QStringLiteral("/"), QStyle::SP_ComputerIcon);
    // The mounted drives, read in the background: a hung mount holds up nothing.
    auto *watcher = new QFutureWatcher<QStringList>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, addPlace] {
        watcher->deleteLater();
        for (const QString &mountPoint : watcher->result())
            addPlace(shownName(mountPoint.mid(mountPoint.lastIndexOf(QLatin1Char('/')) + 1)), mountPoint,
                     QStyle::SP_DriveHDIcon);
    });
    watcher->setFuture(runOnFileQueue([] {
        QStringList volumes;
        for (const MountTable::Mount &mount : MountTable::current().mounts) {
            if (isOnRemovableVolume(mount.mountPoint) && !volumes.contains(mount.mountPoint))
                volumes.append(mount.mountPoint);
        }
        return volumes;
    }));
}

void ListingChooser::openFolder(const QString &folder)
{
    m_current = QPersistentModelIndex();
    m_list->selectionModel()->clear();
    m_pickedPath.clear();
    m_pickedText.clear();
    m_name->clear();
    m_listing->list(folder);
    m_location->setText(folderText(folder));
    m_location->setAccessibleName(tr("Folder: %1").arg(folderText(folder)));
    m_list->setAccessibleDescription(folderText(folder));
    m_up->setEnabled(folder != QLatin1String("/"));
    showProblem(QString());
    updateButton();
}

void ListingChooser::goUp()
{
    const QString folder = m_listing->folder();
    if (folder == QLatin1String("/"))
        return;
    const QString parent = parentOf(folder);
    openFolder(parent);
    m_selectOnListing = folder;
}

void ListingChooser::itemPicked(const QModelIndex &current)
{
    m_pickedPath = current.data(FolderListing::PathRole).toString();
    m_pickedText = current.data(Qt::DisplayRole).toString();
    m_name->setText(m_pickedText);
}

void ListingChooser::enter(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    if (index.data(FolderListing::IsFolderRole).toBool()) {
        openFolder(index.data(FolderListing::PathRole).toString());
        return;
    }
    m_list->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    press();
}

std::optional<ListingChooser::Target> ListingChooser::target() const
{
    const QString text = m_name->text();
    if (text.isEmpty()) {
        // Nothing named: a folder chooser takes the folder shown.
        if (m_request.takes == Takes::files)
            return std::nullopt;
        return Target{m_listing->folder(), true, true};
    }
    if (!m_pickedPath.isEmpty() && text == m_pickedText) {
        const int row = m_listing->rowOf(m_pickedPath);
        if (row >= 0)
            return Target{m_pickedPath, true, m_listing->items().at(row).folder};
    }
    QString typed = text;
    if (typed == QLatin1String("~") || typed.startsWith(QLatin1String("~/")))
        typed = homeFolder() + typed.mid(1);
    if (typed.startsWith(QLatin1Char('/')))
        return Target{carriedPath(QDir::cleanPath(typed)), false, false};
    // A name of the folder shown, as the list shows it: the item shown so, when it is one.
    const FolderListing::Item *match = nullptr;
    for (const FolderListing::Item &item : m_listing->items()) {
        if (item.shown == text) {
            if (match)
                return std::nullopt; // two items are shown alike: only the list tells them apart
            match = &item;
        }
    }
    if (match)
        return Target{match->path, true, match->folder};
    // Not listed (yet): a name shown with U+FFFD is looked up in the folder itself.
    return Target{carriedPath(QDir::cleanPath(joined(m_listing->folder(), typed))), false, false};
}

void ListingChooser::press()
{
    std::optional<Target> chosen = target();
    if (!chosen) {
        showProblem(m_name->text().isEmpty()
                        ? tr("Choose an item in the list, or type its name.")
                        : tr("More than one item is shown as “%1”: choose it in the list.").arg(m_name->text()));
        return;
    }
    if (!chosen->known) {
        // Asked of the name's very bytes, which a name that is not UTF-8 keeps only that way.
        struct stat seen { };
        if (::stat(encodedPath(chosen->path).constData(), &seen) != 0) {
            showProblem(tr("There is no “%1” here.").arg(m_name->text()));
            return;
        }
        chosen->folder = S_ISDIR(seen.st_mode);
    }
    if (chosen->folder && m_request.takes == Takes::files) {
        openFolder(chosen->path);
        return;
    }
    if (!chosen->folder && m_request.takes == Takes::folders) {
        showProblem(tr("“%1” is not a folder.").arg(m_name->text()));
        return;
    }
    m_chosen = chosen->path;
    accept();
}

void ListingChooser::updateButton()
{
    m_accept->setEnabled(!m_name->text().isEmpty() || m_request.takes != Takes::files);
}

void ListingChooser::showProblem(const QString &problem)
{
    m_problem->setText(problem);
    m_problem->setAccessibleName(problem);
    m_problem->setVisible(!problem.isEmpty());
}

void ListingChooser::newFolder()
{
    // Asked without a nested event loop: the chooser and everything the program does go on while
    // the name is typed, and its answer comes as a signal.
    auto *ask = new QInputDialog(this);
    ask->setAttribute(Qt::WA_DeleteOnClose);
    ask->setWindowTitle(tr("New Folder"));
    ask->setLabelText(tr("Name of the new folder:"));
    ask->setTextEchoMode(QLineEdit::Normal);
    connect(ask, &QInputDialog::textValueSelected, this, [this](const QString &typed) { makeFolder(typed.trimmed()); });
    ask->open();
}

void ListingChooser::makeFolder(const QString &name)
{
    if (name.isEmpty())
        return;
    if (name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String("..")) {
        showProblem(tr("A folder can’t be named “%1”.").arg(name));
        return;
    }
    const QString path = joined(m_listing->folder(), name);
    if (isNameTaken(path) || !makeFolders(path)) {
        showProblem(tr("The folder “%1” couldn’t be made here.").arg(name));
        return;
    }
    m_selectOnListing = path;
    m_listing->refresh();
    // The new folder is named, so that the confirm button chooses it.
    m_name->setText(name);
}

bool ListingChooser::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool handled = isReturn(key) || (watched == m_list && key->key() == Qt::Key_Backspace);
        // Return opens the folder or place at the keyboard (Qt would then go on to the default
        // button as well); Backspace goes up.
        if (handled && event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return false;
        }
        if (handled) {
            if (watched == m_places) {
                if (QListWidgetItem *item = m_places->currentItem())
                    openFolder(item->data(kPathRole).toString());
            } else if (key->key() == Qt::Key_Backspace) {
                goUp();
            } else {
                enter(m_list->currentIndex());
            }
            return true;
        }
    }
    if (watched == m_list && event->type() == QEvent::FocusOut) {
        m_current = m_list->currentIndex();
        m_list->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    } else if (watched == m_list && event->type() == QEvent::FocusIn && m_current.isValid()
               && !m_list->currentIndex().isValid()) {
        m_list->selectionModel()->setCurrentIndex(m_current, QItemSelectionModel::NoUpdate);
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace ripwell
