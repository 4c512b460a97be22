#include "platform/FileDialogs.h"

#include <QDebug>

#include <utility>

namespace ripwell {

namespace {

FileDialogs *g_installed = nullptr;

// With no window to show a panel in, the request is logged and answered as cancelled.
class LoggedFileDialogs : public FileDialogs {
public:
    std::optional<QString> chooseFolder(const FolderRequest &request) override
    {
        qWarning().noquote() << "Folder panel with no window to show it:" << request.title;
        return std::nullopt;
    }

    std::optional<QString> chooseImage(const ImageRequest &request) override
    {
        qWarning().noquote() << "Image panel with no window to show it:" << request.title;
        return std::nullopt;
    }
};

} // namespace

FileDialogs &FileDialogs::shared()
{
    static LoggedFileDialogs logged;
    return g_installed ? *g_installed : logged;
}

FileDialogs *FileDialogs::setShared(FileDialogs *dialogs)
{
    return std::exchange(g_installed, dialogs);
}

} // namespace ripwell
