#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <deque>
#include <functional>
#include <vector>

namespace ripwell {

// Shows the sheets of a window as window-modal dialogs that follow properties of a model: a sheet
// is shown while its property holds a value and closes when the property is emptied, whoever
// empties it. The value's identity keys the sheet: replaced by a value of another identity, the
// sheet closes and opens again for the new one. Closing a sheet from the dialog itself (its
// buttons, Escape, the window's close button) empties the property.
//
// One sheet shows at a time: a property that gains a value while another sheet shows waits in
// line, first come first shown, and leaves the line if its property is emptied meanwhile. The
// line also waits while a window that holds the whole application (a question) shows, until
// it has been answered.
//
// The presenter knows nothing of the model: each sheet is a getter of the identity, a function
// that empties the property and a factory of the dialog. The owner calls `sync()` whenever one of
// the properties may have changed (connect the model's notify signals to it).
class SheetPresenter : public QObject {
    Q_OBJECT

public:
    struct Sheet {
        // The identity of the property's value; an invalid (or null) QVariant while it is empty.
        std::function<QVariant()> identity;
        // Empties the property through the model's ordinary setter.
        std::function<void()> clear;
        // Makes the dialog for the current value, parented to the window.
        std::function<QDialog *(QWidget *window)> makeDialog;
    };

    explicit SheetPresenter(QWidget *window);
    ~SheetPresenter() override;

    // Adds a sheet and returns its number; sheets added first win when several appear at once.
    int addSheet(Sheet sheet);

    // The dialog on screen, or none.
    QDialog *currentDialog() const { return m_current.dialog; }
    // The number of the sheet on screen, or -1.
    int currentSheet() const { return m_current.dialog ? m_current.sheet : -1; }
    // Sheets waiting for the one on screen to close, in the order they will show.
    QList<int> waitingSheets() const;

public slots:
    // Compares every property with what is shown or waiting and opens, closes or queues sheets.
    void sync();

signals:
    void sheetOpened(int sheet, QDialog *dialog);
    void sheetClosed(int sheet);

private:
    struct Request {
        int sheet = -1;
        QVariant identity;
    };
    struct Shown {
        int sheet = -1;
        QVariant identity;
        QPointer<QDialog> dialog;
    };

    QVariant identityOf(int sheet) const;
    bool isWanted(int sheet, const QVariant &identity) const;
    void syncOnce();
    void closeCurrent();
    void openNext();
    void dialogFinished(QDialog *dialog);

    QWidget *m_window;
    std::vector<Sheet> m_sheets;
    std::deque<Request> m_waiting;
    Shown m_current;
    bool m_syncing = false;
    // Where the keyboard was in the window before the first of the sheets shown since opened.
    QPointer<QWidget> m_focusBefore;
    bool m_returnFocus = false;
    bool m_syncAgain = false;
    // Waiting for a question to the whole application to be answered before the next sheet.
    bool m_waitingForAnswer = false;
};

} // namespace ripwell
