#pragma once

#include "app/DockStatus.h"

#include <QList>
#include <QSize>
#include <QString>

#include <optional>

namespace ripwell::testsupport {

// A tile that remembers what reaches it instead of painting an icon. Header only: only the tests
// that link the application model compile it.
class RecordingTile : public DockTile {
public:
    QSize size() const override { return {128, 128}; }
    void setContentView(const DockTileView *view) override { contentView = view; }
    QString badgeLabel() const override { return label; }
    void setBadgeLabel(const QString &text) override { label = text; }
    void display() override
    {
        ++displays;
        shownFractions.append(contentView ? contentView->fraction : std::nullopt);
    }

    const DockTileView *contentView = nullptr;
    QString label;
    int displays = 0;
    QList<std::optional<double>> shownFractions;
};

} // namespace ripwell::testsupport
