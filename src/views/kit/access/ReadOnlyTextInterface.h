#pragma once

#include <QAccessibleTextInterface>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QtGlobal>

namespace ripwell {

// The text interface of a widget that shows one text to read and none to edit: its whole text,
// with no caret and nothing selected. By default it tells no positions of its characters and has
// no attributes over the whole text; a widget that knows where it draws them says so.
class ReadOnlyTextInterface : public QAccessibleTextInterface {
public:
    void selection(int, int *startOffset, int *endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override { }
    void removeSelection(int) override { }
    void setSelection(int, int, int) override { }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override { }
    // The characters from `startOffset` up to `endOffset`, kept within the text; an end below
    // zero reads to the end.
    QString text(int startOffset, int endOffset) const override
    {
        const QString all = wholeText();
        const int start = qBound(0, startOffset, int(all.size()));
        const int end = endOffset < 0 ? int(all.size()) : qBound(start, endOffset, int(all.size()));
        return all.mid(start, end - start);
    }
    int characterCount() const override { return int(wholeText().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override { }
    QString attributes(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

protected:
    // The text read, whole however it is drawn.
    virtual QString wholeText() const = 0;
};

} // namespace ripwell
