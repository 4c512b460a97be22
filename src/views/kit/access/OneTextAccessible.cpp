/*
 * Presents a marked plain text edit to assistive tools as a single text without children. The
 * factory claims only edits that carry the marker property. The interface keeps no text or caret
 * of its own: reads go to the edit's document and text cursor, and changes to the caret or
 * selection are made on a copy of that cursor and then set back. Offsets from callers are bounded
 * to the text before use.
 */
#include "views/kit/access/OneTextAccessible.h"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QAccessibleWidget>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace ripwell {

namespace {

const char *const kOneText = "ripwellReadsAsOneText";

class OneText : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit OneText(QPlainTextEdit *edit) : QAccessibleWidget(edit, QAccessible::EditableText) { }

    QPlainTextEdit *edit() const { return static_cast<QPlainTextEdit *>(widget()); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The conversion picks the text base's own address, which differs from that of the widget
        // base; a bare `this` sent through void would be misread.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = edit()->isReadOnly();
        state.editable = !edit()->isReadOnly();
        state.multiLine = true;
        state.selectableText = true;
        return state;
    }

    QString text(QAccessible::Text t) const override
    {
        // The text is given as the value; name, description and the rest come from the widget as
        // usual.
        if (t == QAccessible::Value)
            return edit()->toPlainText();
        return QAccessibleWidget::text(t);
    }

    // Nothing inside: the view port and the scroll bars' holders are the view's own business.
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    // QAccessibleTextInterface
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        // The offsets are already zero at this point, so an index other than 0, or an empty
        // selection, reads as 0 to 0.
        const QTextCursor cursor = edit()->textCursor();
        if (selectionIndex == 0 && cursor.hasSelection()) {
            *startOffset = cursor.selectionStart();
            *endOffset = cursor.selectionEnd();
        }
    }
    int selectionCount() const override { return edit()->textCursor().hasSelection() ? 1 : 0; }
    // A text cursor holds one selection, so adding one replaces what was selected.
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex != 0)
            return;
        QTextCursor cursor = edit()->textCursor();
        // Drops the selection and leaves the caret where it is.
        cursor.clearSelection();
        edit()->setTextCursor(cursor);
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex != 0)
            return;
        QTextCursor cursor = edit()->textCursor();
        // The first call moves anchor and caret together, the second drags the caret alone. With
        // start 8 and end 3 the caret lands at 3, and selection() then reports 3 to 8, lower
        // offset first.
        cursor.setPosition(clamped(startOffset));
        cursor.setPosition(clamped(endOffset), QTextCursor::KeepAnchor);
        edit()->setTextCursor(cursor);
    }
    int cursorPosition() const override { return edit()->textCursor().position(); }
    void setCursorPosition(int position) override
    {
        QTextCursor cursor = edit()->textCursor();
        cursor.setPosition(clamped(position));
        edit()->setTextCursor(cursor);
    }
    QString text(int startOffset, int endOffset) const override
    {
        const QString all = edit()->toPlainText();
        const int start = qBound(0, startOffset, int(all.size()));
        // The end is bounded from below by the start, so a reversed range is empty. In a text of
        // 10 characters, -3 to 20 gives all ten, while 4 to 2 becomes 4 to 4.
        const int end = qBound(start, endOffset, int(all.size()));
        return all.mid(start, end - start);
    }
    int characterCount() const override { return int(edit()->toPlainText().size()); }
    QRect characterRect(int offset) const override
    {
        // A separate cursor on the document measures the place without moving the reader's caret.
        QTextCursor cursor(edit()->document());
        cursor.setPosition(clamped(offset));
        QRect rect = edit()->cursorRect(cursor);
        const QString all = edit()->toPlainText();
        // cursorRect gives the caret's rectangle, so the character's own width is put in. The
        // offset just past the last character has none and keeps the caret's.
        if (offset >= 0 && offset < all.size())
            rect.setWidth(edit()->fontMetrics().horizontalAdvance(all.at(offset)));
        return rect.translated(edit()->viewport()->mapToGlobal(QPoint(0, 0)));
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        const QPoint local = edit()->viewport()->mapFromGlobal(point);
        if (!edit()->viewport()->rect().contains(local))
            return -1;
        return edit()->cursorForPosition(local).position();
    }
    // The view scrolls to its caret, so the caret is lent to the job: to the end of the range
    // first, then to the start, which has the later say if both do not fit. The reader's caret and
    // selection are put back last.
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        const QTextCursor kept = edit()->textCursor();
        QTextCursor cursor(edit()->document());
        cursor.setPosition(clamped(endIndex));
        edit()->setTextCursor(cursor);
        edit()->ensureCursorVisible();
        cursor.setPosition(clamped(startIndex));
        edit()->setTextCursor(cursor);
        edit()->ensureCursorVisible();
        edit()->setTextCursor(kept);
    }
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        Q_UNUSED(offset);
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

private:
    // The upper bound is the count itself, not one less, because the caret may stand after the
    // last character. An empty text leaves only 0.
    int clamped(int offset) const { return qBound(0, offset, characterCount()); }
};

QAccessibleInterface *oneTextFactory(const QString &, QObject *object)
{
    auto *edit = qobject_cast<QPlainTextEdit *>(object);
    if (!edit || !edit->property(kOneText).toBool())
        return nullptr;
    return new OneText(edit);
}

} // namespace

void readAsOneText(QPlainTextEdit *text)
{
    // Runs on the first call only, so many views share one registered factory.
    static const bool installed = [] {
        QAccessible::installFactory(oneTextFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // Set before the query below, since that query may create the interface and the factory goes
    // by this mark.
    text->setProperty(kOneText, true);
    // While an assistive tool listens, the view's own setup (made read-only, given its wrapping)
    // already made Qt's interface for it, with the view port inside: it is dropped, so the next one
    // asked for is ours.
    QAccessibleInterface *existing = QAccessible::queryAccessibleInterface(text);
    if (existing && !dynamic_cast<OneText *>(existing))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}

} // namespace ripwell
