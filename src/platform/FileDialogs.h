#pragma once

#include <QString>

#include <optional>

namespace ripwell {

// The open panels the models show, behind an interface so that tests answer them without a
// window. Every call is modal, on the main thread, and answers the chosen path or none when the
// user cancels.
class FileDialogs {
public:
    struct FolderRequest {
        QString title;       // the line that says why the folder is asked for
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

    // The panels the models use unless they are given others: the ones put in place, else
    // panels that are only logged and answered as cancelled (a program without windows).
    static FileDialogs &shared();
    // Puts `dialogs` in place of the shared ones (nullptr brings back the logged ones) and
    // returns what was there before. The caller keeps ownership.
    static FileDialogs *setShared(FileDialogs *dialogs);
};

} // namespace ripwell
