#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace ripwell {

// The open panels the models show, behind an interface so that tests answer them without a
// window. Every call is modal, on the main thread, and answers the chosen path or none when the
// user cancels.
class FileDialogs {
public:
    struct FolderRequest {
        QString title; // the line that says why the folder is asked for
        QString acceptLabel; // the confirm button
        QString startFolder; // empty: the dialog's own choice
        bool canCreateFolders = true;
    };
    struct ImageRequest {
        QString title;
        QString acceptLabel;
        QString startFolder;
    };

    virtual ~FileDialogs() = default;

    virtual std::optional<QString> chooseFolder(const FolderRequest &request) = 0;
    // Offers only image files.
    virtual std::optional<QString> chooseImage(const ImageRequest &request) = 0;
};

// The panels as QFileDialog shows them, over `parent` (or the active window when none).
class QtFileDialogs : public FileDialogs {
public:
    explicit QtFileDialogs(QWidget *parent = nullptr) : m_parent(parent) {}

    std::optional<QString> chooseFolder(const FolderRequest &request) override;
    std::optional<QString> chooseImage(const ImageRequest &request) override;

    // The one instance the models use unless they are given another.
    static QtFileDialogs &shared();

private:
    QWidget *m_parent;
};

} // namespace ripwell
