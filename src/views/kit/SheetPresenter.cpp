#include "views/kit/SheetPresenter.h"

#include "platform/ApplicationModal.h"
#include "views/kit/focus/StepFocus.h"

#include <QTimer>

#include <algorithm>

namespace ripwell {

namespace {

bool isEmpty(const QVariant &identity)
{
    return !identity.isValid() || identity.isNull();
}

} // namespace

SheetPresenter::SheetPresenter(QWidget *window) : QObject(window), m_window(window)
{
}

SheetPresenter::~SheetPresenter()
{
    // The window is going away with its dialogs; none of them may write into the model now.
    if (QDialog *dialog = m_current.dialog)
        disconnect(dialog, nullptr, this, nullptr);
}

int SheetPresenter::addSheet(Sheet sheet)
{
    m_sheets.push_back(std::move(sheet));
    return int(m_sheets.size()) - 1;
}

QList<int> SheetPresenter::waitingSheets() const
{
    QList<int> sheets;
    for (const Request &request : m_waiting)
        sheets << request.sheet;
    return sheets;
}

QVariant SheetPresenter::identityOf(int sheet) const
{
    const Sheet &entry = m_sheets[size_t(sheet)];
    return entry.identity ? entry.identity() : QVariant();
}

void SheetPresenter::sync()
{
    // Opening or closing a dialog can make the model change again (and call back in here); run
    // the comparison again afterwards instead of inside itself.
    if (m_syncing) {
        m_syncAgain = true;
        return;
    }
    m_syncing = true;
    do {
        m_syncAgain = false;
        syncOnce();
    } while (m_syncAgain);
    m_syncing = false;
    // The last sheet closed: the window gets the keyboard back where it was, or at a control
    // that shows; a closed sheet would otherwise leave it nowhere.
    if (!m_current.dialog && m_returnFocus) {
        m_returnFocus = false;
        // The change that closed the sheet reaches the window's other controls after this: the
        // one that opened it may still be disabled for a moment (Move Library… while a move is
        // set up). The focus goes back once they have all followed.
        QTimer::singleShot(0, this, [this, previous = m_focusBefore] {
            if (!m_current.dialog)
                returnFocus(m_window, previous);
        });
        m_focusBefore = nullptr;
    }
}

void SheetPresenter::syncOnce()
{
    // The sheet on screen closes when its value is gone or replaced; a replacement shows next.
    if (m_current.dialog) {
        const QVariant now = identityOf(m_current.sheet);
        if (now != m_current.identity) {
            const int sheet = m_current.sheet;
            closeCurrent();
            if (!isEmpty(now))
                m_waiting.push_front({sheet, now});
        }
    }

    // A waiting request follows its property: dropped when emptied, renewed when replaced.
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        const QVariant now = identityOf(it->sheet);
        if (isEmpty(now)) {
            it = m_waiting.erase(it);
        } else {
            it->identity = now;
            ++it;
        }
    }

    // Properties that gained a value join the end of the line.
    for (int sheet = 0; sheet < int(m_sheets.size()); ++sheet) {
        const QVariant now = identityOf(sheet);
        if (isEmpty(now) || (m_current.dialog && m_current.sheet == sheet))
            continue;
        const bool waiting = std::any_of(m_waiting.begin(), m_waiting.end(),
                                         [sheet](const Request &request) { return request.sheet == sheet; });
        if (!waiting)
            m_waiting.push_back({sheet, now});
    }

    if (!m_current.dialog)
        openNext();
}

void SheetPresenter::closeCurrent()
{
    QPointer<QDialog> dialog = m_current.dialog;
    const int sheet = m_current.sheet;
    m_current = {};
    if (!dialog)
        return;
    // Closed by the model: the property is already empty or replaced, so the dialog must not
    // write it again.
    disconnect(dialog, nullptr, this, nullptr);
    dialog->reject();
    dialog->deleteLater();
    emit sheetClosed(sheet);
}

void SheetPresenter::openNext()
{
    // A question to the whole application is answered first: a sheet that came meanwhile (the
    // report of a rip that ended while "Stop Ripping and Quit?" shows) would take the keyboard,
    // and the Return meant for the question would close the sheet. It waits in line instead.
    if (!m_waiting.empty() && applicationModalWindowShows()) {
        if (!m_waitingForAnswer) {
            m_waitingForAnswer = true;
            afterApplicationModalWindows(this, [this] {
                m_waitingForAnswer = false;
                sync();
            });
        }
        return;
    }
    while (!m_waiting.empty()) {
        const Request request = m_waiting.front();
        m_waiting.pop_front();
        const Sheet &entry = m_sheets[size_t(request.sheet)];
        QDialog *dialog = entry.makeDialog ? entry.makeDialog(m_window) : nullptr;
        if (!dialog)
            continue;
        if (dialog->parentWidget() != m_window)
            dialog->setParent(m_window, dialog->windowFlags() | Qt::Sheet | Qt::Dialog);
        if (!m_returnFocus) {
            m_returnFocus = true;
            m_focusBefore = m_window->focusWidget();
        }
        m_current = {request.sheet, request.identity, dialog};
        connect(dialog, &QDialog::finished, this, [this, dialog] { dialogFinished(dialog); });
        // Window-modal: the rest of the application stays usable, this window waits.
        dialog->open();
        emit sheetOpened(request.sheet, dialog);
        return;
    }
}

void SheetPresenter::dialogFinished(QDialog *dialog)
{
    if (dialog != m_current.dialog)
        return;
    // Closed from inside the dialog: empty the property, then show whatever waits.
    const int sheet = m_current.sheet;
    disconnect(dialog, nullptr, this, nullptr);
    dialog->deleteLater();
    m_current = {};
    emit sheetClosed(sheet);
    if (const auto &clear = m_sheets[size_t(sheet)].clear)
        clear();
    sync();
}

} // namespace ripwell
