#pragma once

#include "librarymove/MoveLibrarySession.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace ripwell {

// The drop area of the choose step: a dashed, rounded box that takes a folder dragged from the
// file manager and offers the folder panel.
class ChooseFolderStep : public QWidget {
    Q_OBJECT
public:
    ChooseFolderStep(MoveLibrarySession &session, std::function<void()> onCancel, QWidget *parent = nullptr);

    // True while a drag hovers over the drop target.
    bool isTargeted() const { return m_isTargeted; }
    void setTargeted(bool targeted);
    // The drop target, which accepts the drags.
    QWidget *dropTarget() const { return m_dropTarget; }

private:
    MoveLibrarySession &m_session;
    QWidget *m_dropTarget = nullptr;
    QLabel *m_symbol = nullptr;
    bool m_isTargeted = false;
};

// The copy, the check and the removal as they go.
class RunningStep : public QWidget {
    Q_OBJECT
public:
    explicit RunningStep(MoveLibrarySession &session, QWidget *parent = nullptr);
    // Shows the session's latest progress.
    void update();

private:
    MoveLibrarySession &m_session;
    QProgressBar *m_bar = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_explanation = nullptr;
    QPushButton *m_cancel = nullptr;
};

// The outcome of a move that went through.
class FinishedStep : public QWidget {
    Q_OBJECT
public:
    FinishedStep(const LibraryMove::Plan &plan, const LibraryMove::Removal &removal, std::function<void()> onDone,
                 QWidget *parent = nullptr);
};

// A move that failed or was cancelled: nothing was removed, and another folder can be chosen.
class StoppedStep : public QWidget {
    Q_OBJECT
public:
    StoppedStep(const QString &message, MoveLibrarySession &session, std::function<void()> onClose,
                QWidget *parent = nullptr);
};

// The sheet in which the user moves the library: choose a folder, read the plan and confirm it,
// follow the move and read how it ended. Everything it shows comes from the session; the window
// can't be closed while a folder is checked or the move runs.
class MoveLibrarySheet : public QDialog {
    Q_OBJECT
public:
    class ConfirmStep;

    explicit MoveLibrarySheet(MoveLibrarySession &session, QWidget *parent = nullptr);

    MoveLibrarySession &session() const { return m_session; }
    // The step view on screen.
    QWidget *stepView() const { return m_stepView; }

    static constexpr int kWidth = 540;

public slots:
    // Ignored while a folder is checked or the move runs; otherwise closes the sheet.
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    bool canDismiss() const;
    void showStep();
    void fitHeight();

    MoveLibrarySession &m_session;
    QLabel *m_title = nullptr;
    QVBoxLayout *m_layout = nullptr;
    QPointer<QWidget> m_stepView;
    MoveLibrarySession::Step::Kind m_shownKind = MoveLibrarySession::Step::Kind::choose;
};

// The plan of the move, its warnings, and the button that starts it.
class MoveLibrarySheet::ConfirmStep : public QWidget {
    Q_OBJECT
public:
    ConfirmStep(const LibraryMove::Plan &plan, MoveLibrarySession &session, std::function<void()> onCancel,
                QWidget *parent = nullptr);
};

} // namespace ripwell
