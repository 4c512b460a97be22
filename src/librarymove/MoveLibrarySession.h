#pragma once

// The session of one library move, as the move sheet and the application model see it.

#include "librarymove/LibraryMove.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace ripwell {

// Whether a library move may start: not while a rip runs (it writes into the library), nor while
// the lookup sheet is open (its "Start Ripping" would then do nothing), nor while a move's sheet
// is open in any step. The application model, the menu, the toolbar and Settings all ask this.
bool canStartLibraryMove(bool ripRunning, bool lookupOpen, bool moveSessionOpen);

// Drives one move of the library for the move-library sheet: choose a folder, check it and plan,
// confirm, copy and verify, commit the new location, remove the originals. Main thread only.
class MoveLibrarySession : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString problem READ problem NOTIFY problemChanged)
    Q_PROPERTY(bool isCancelling READ isCancelling NOTIFY isCancellingChanged)
    Q_PROPERTY(double bytesPerSecond READ bytesPerSecond NOTIFY bytesPerSecondChanged)

public:
    struct Step {
        enum class Kind { choose, checking, confirm, running, finished, failed, cancelled };

        Kind kind = Kind::choose;
        LibraryMove::Plan plan;         // confirm, finished
        LibraryMove::Progress progress; // running
        LibraryMove::Removal removal;   // finished
        QString text;                   // failed

        static Step choose() { return {}; }
        static Step checking() { return {Kind::checking, {}, {}, {}, {}}; }
        static Step confirm(LibraryMove::Plan plan) { return {Kind::confirm, std::move(plan), {}, {}, {}}; }
        static Step running(LibraryMove::Progress progress) { return {Kind::running, {}, progress, {}, {}}; }
        static Step finished(LibraryMove::Plan plan, LibraryMove::Removal removal)
        {
            return {Kind::finished, std::move(plan), {}, std::move(removal), {}};
        }
        static Step failed(QString text) { return {Kind::failed, {}, {}, {}, std::move(text)}; }
        static Step cancelled() { return {Kind::cancelled, {}, {}, {}, {}}; }
    };

    // Stores the destination as the library's location; true on success.
    using Commit = std::function<bool(const QUrl &)>;
    // Keeps the computer awake for the given reason; the function it returns ends that.
    using BeginActivity = std::function<std::function<void()>(const QString &reason)>;
    // Asks the user for a folder with the given button and message; nothing when cancelled.
    using FolderChooser = std::function<std::optional<QUrl>(const QString &prompt, const QString &message)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    MoveLibrarySession(QUrl source, bool movesOnlyLibraryAlbums, Commit commit, QObject *parent = nullptr);
    ~MoveLibrarySession() override;

    // What the application provides around the move; without them there is no activity, no
    // folder panel and no rip to wait for.
    void setBeginActivity(BeginActivity begin) { m_beginActivity = std::move(begin); }
    void setFolderChooser(FolderChooser chooser) { m_folderChooser = std::move(chooser); }
    void setRipRunning(std::function<bool()> isRipRunning) { m_isRipRunning = std::move(isRipRunning); }
    void setClock(Clock clock) { m_clock = std::move(clock); }

    const QUuid &id() const { return m_id; }
    const QUrl &source() const { return m_source; }
    bool movesOnlyLibraryAlbums() const { return m_movesOnlyLibraryAlbums; }
    const Step &step() const { return m_step; }
    const std::optional<QString> &problemText() const { return m_problem; }
    QString problem() const { return m_problem.value_or(QString()); }
    bool isCancelling() const { return m_isCancelling; }
    double bytesPerSecond() const { return m_bytesPerSecond; }
    bool isRunning() const { return m_step.kind == Step::Kind::running; }

    void chooseFolder();
    // Back to the folder choice from the plan or the end of a move that took nothing away (failed,
    // stopped), without the last refusal's text, which is gone by the time the step changes.
    // Does nothing while a check or a move runs.
    void backToChoice();
    void check(const QUrl &destination);
    void start();
    void cancel();

    // The progress action for the engine; callable on any thread, applies on the main thread.
    LibraryMove::ProgressAction progressHandler();
    void applyProgress(const LibraryMove::Progress &progress);

    // Put the session into a step directly (the sheet's tests, the screen gallery); the move itself
    // goes through check, start and backToChoice.
    void setStep(Step step);
    void setProblem(std::optional<QString> problem);

signals:
    // Sent at every assignment of the step, equal or not.
    void stepChanged();
    void problemChanged();
    void isCancellingChanged();
    void bytesPerSecondChanged();

private:
    // Choosing, confirming, or after a move that did not finish: nothing runs.
    bool isWaitingForTheUser() const;
    void setIsCancelling(bool cancelling);
    void setBytesPerSecond(double rate);
    std::chrono::steady_clock::time_point now() const;

    QCoro::Task<> runCheck(QUrl destination, std::shared_ptr<LibraryMove::Control> control, quint64 generation);
    // What one started move holds until it ends, whether or not the session is still there.
    struct MoveRun {
        QPointer<MoveLibrarySession> session; // shows the steps while it lives
        LibraryMove::Plan confirmed;
        bool onlyAlbums = false;
        std::shared_ptr<LibraryMove::Control> control;
        Commit commit;
        std::function<void()> endActivity;
        LibraryMove::ProgressAction progress;
        QFuture<void> statisticsHeld;
    };
    static QCoro::Task<> runMove(MoveRun run);
    // Ends a move that did not commit: the library's statistics files, held since the move began,
    // are written to `source` again, and then the session shows `step`.
    static QCoro::Task<> endUncommitted(QPointer<MoveLibrarySession> session, QUrl source, Step step);

    QUuid m_id = QUuid::createUuid();
    QUrl m_source;
    Step m_step;
    std::optional<QString> m_problem;
    bool m_isCancelling = false;
    double m_bytesPerSecond = 0;
    bool m_movesOnlyLibraryAlbums;
    Commit m_commit;
    std::shared_ptr<LibraryMove::Control> m_control = std::make_shared<LibraryMove::Control>();
    std::chrono::steady_clock::time_point m_phaseStart;
    LibraryMove::Phase m_currentPhase = LibraryMove::Phase::copying;

    quint64 m_checkGeneration = 0;
    BeginActivity m_beginActivity;
    FolderChooser m_folderChooser;
    std::function<bool()> m_isRipRunning;
    Clock m_clock;
};

} // namespace ripwell
