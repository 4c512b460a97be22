#pragma once

#include "platform/FileDialogs.h"

class QWidget;

namespace ripwell {

// The panels as the program's own chooser (ListingChooser) shows them, over `parent` (or the
// active window when none).
class QtFileDialogs : public FileDialogs {
public:
    explicit QtFileDialogs(QWidget *parent = nullptr) : m_parent(parent) { }

    std::optional<QString> chooseFolder(const FolderRequest &request) override;
    std::optional<QString> chooseImage(const ImageRequest &request) override;

private:
    QWidget *m_parent;
};

} // namespace ripwell
