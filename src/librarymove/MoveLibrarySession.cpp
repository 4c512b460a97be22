// The session that drives one move for the move sheet: the folder choice, the check and plan, the
// copy and verification on the file queue, the commit, the removal of the originals, and stopping.

#include "librarymove/MoveLibrarySession.h"

#include "engine/AfterWorker.h"
#include "library/FileQueue.h"
#include "library/AlbumStatsFile.h"
#include "library/LibraryManifest.h"

#include <QCoreApplication>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <variant>

namespace ripwell {

using namespace LibraryMove;

bool canStartLibraryMove(bool ripRunning, bool lookupOpen, bool moveSessionOpen)
{
    return !ripRunning && !lookupOpen && !moveSessionOpen;
}

namespace {

template <typename T>
using Outcome = std::variant<T, Failure>;

// Runs an engine operation and hands back its result or its failure; nothing else escapes, so
// the file queue's job never throws.
template <typename T, typename Job>
Outcome<T> outcomeOf(Job job)
{
    try {
        return job();
    } catch (const Failure &failure) {
        return failure;
    } catch (const std::exception &error) {
        return Failure(FailureCode::copyFailed, QString(), QString::fromLocal8Bit(error.what()));
    }
}

// The statistics of the library's albums are written to their files in the library folder; while
// the move copies those files they must not change, so writes wait and follow the library. The
// hold is queued at once, so every write asked for after the move started is held.
QFuture<void> holdStatistics(QUrl root)
{
    return QtConcurrent::run(AlbumStatsFile::queue(), [root] { AlbumStatsFile::holdWrites(root); });
}

// The destination check, the album list and the plan: what a check shows for confirmation and
// what the move, once started, plans again.
Plan planMove(const QUrl &source, const QUrl &destination, bool onlyAlbums, Control &control)
{
    if (auto failure = checkDestination(destination, source))
        throw *failure;
    std::optional<QStringList> albums;
    if (onlyAlbums) {
        const auto manifest = LibraryManifest::read(source);
        if (!manifest)
            throw Failure(FailureCode::noAlbumList);
        albums = manifest->albums;
    }
    return makePlan(source, destination, albums, control);
}

QCoro::Task<> releaseStatistics(QUrl root, QUrl target)
{
    QFuture<void> releasing =
        QtConcurrent::run(AlbumStatsFile::queue(), [root, target] { AlbumStatsFile::releaseWrites(root, target); });
    // GCC 12: see src/README.md, co_await
    QCoro::Task<> released = afterWorker(std::move(releasing));
    co_await std::move(released);
}

// How a move that failed ends: stopped by the user, or failed with the failure's message.
MoveLibrarySession::Step stepAfter(const Failure &failure)
{
    return failure.code() == FailureCode::cancelled ? MoveLibrarySession::Step::cancelled()
                                                    : MoveLibrarySession::Step::failed(failure.message());
}

// Ends the activity the first time it is asked to, and at the latest when it is dropped.
class ActivityEnd {
public:
    explicit ActivityEnd(std::function<void()> end) : m_end(std::move(end)) { }
    ~ActivityEnd() { operator()(); }
    ActivityEnd(const ActivityEnd &) = delete;
    ActivityEnd &operator=(const ActivityEnd &) = delete;
    void operator()()
    {
        if (auto end = std::exchange(m_end, nullptr))
            end();
    }

private:
    std::function<void()> m_end;
};

} // namespace

MoveLibrarySession::MoveLibrarySession(QUrl source, bool movesOnlyLibraryAlbums, Commit commit, QObject *parent)
    : QObject(parent), m_source(std::move(source)), m_movesOnlyLibraryAlbums(movesOnlyLibraryAlbums),
      m_commit(std::move(commit)), m_phaseStart(std::chrono::steady_clock::now())
{
}

MoveLibrarySession::~MoveLibrarySession() = default;

std::chrono::steady_clock::time_point MoveLibrarySession::now() const
{
    return m_clock ? m_clock() : std::chrono::steady_clock::now();
}

void MoveLibrarySession::setStep(Step step)
{
    m_step = std::move(step);
    emit stepChanged();
}

void MoveLibrarySession::setProblem(std::optional<QString> problem)
{
    if (m_problem == problem)
        return;
    m_problem = std::move(problem);
    emit problemChanged();
}

void MoveLibrarySession::setIsCancelling(bool cancelling)
{
    if (m_isCancelling == cancelling)
        return;
    m_isCancelling = cancelling;
    emit isCancellingChanged();
}

void MoveLibrarySession::setBytesPerSecond(double rate)
{
    if (!std::isnan(rate) && !std::isnan(m_bytesPerSecond) && rate == m_bytesPerSecond)
        return;
    m_bytesPerSecond = rate;
    emit bytesPerSecondChanged();
}

void MoveLibrarySession::chooseFolder()
{
    if (!m_folderChooser)
        return;
    const auto folder = m_folderChooser(tr("Choose"), tr("Choose the new folder for your library."));
    if (folder && !folder->isEmpty())
        check(*folder);
}

bool MoveLibrarySession::isWaitingForTheUser() const
{
    using Kind = Step::Kind;
    const Kind kind = m_step.kind;
    return kind == Kind::choose || kind == Kind::confirm || kind == Kind::failed || kind == Kind::cancelled;
}

void MoveLibrarySession::backToChoice()
{
    if (!isWaitingForTheUser())
        return;
    // The sheet builds the folder choice when the step changes: the old text must be gone by then.
    setProblem(std::nullopt);
    setStep(Step::choose());
}

void MoveLibrarySession::check(const QUrl &destination)
{
    // A drop while a check or a move runs must not take the sheet away from it.
    if (!isWaitingForTheUser())
        return;
    setProblem(std::nullopt);
    setStep(Step::checking());
    m_control = std::make_shared<Control>();
    runCheck(destination, m_control, ++m_checkGeneration);
}

QCoro::Task<> MoveLibrarySession::runCheck(QUrl destination, std::shared_ptr<Control> control, quint64 generation)
{
    QPointer<MoveLibrarySession> self(this);
    const QUrl source = m_source;
    const bool onlyAlbums = m_movesOnlyLibraryAlbums;
    // The check goes on from the event loop, never inside check() itself.
    co_await nextTurn();
    QCoro::Task<Outcome<Plan>> work = onFileQueue([source, destination, onlyAlbums, control] {
        return outcomeOf<Plan>([&] { return planMove(source, destination, onlyAlbums, *control); });
    });
    const Outcome<Plan> outcome = co_await work;
    // Only the last check asked for counts.
    if (!self || self->m_checkGeneration != generation || self->m_step.kind != Step::Kind::checking)
        co_return;
    if (const Plan *plan = std::get_if<Plan>(&outcome)) {
        self->setStep(Step::confirm(*plan));
    } else {
        self->setProblem(std::get<Failure>(outcome).message());
        self->setStep(Step::choose());
    }
}

void MoveLibrarySession::start()
{
    if (m_step.kind != Step::Kind::confirm)
        return;
    // A rip writes into the library folder; a move must never copy it half-written.
    if (m_isRipRunning && m_isRipRunning()) {
        setProblem(tr("A CD is being ripped into your library. Start the move when the rip has finished."));
        return;
    }
    const Plan plan = m_step.plan;
    m_control = std::make_shared<Control>();
    setIsCancelling(false);
    m_phaseStart = now();
    m_currentPhase = Phase::copying;
    setBytesPerSecond(0);
    setStep(Step::running(Progress{Phase::copying, 0, plan.totalBytes, 0, int(plan.entries.size())}));
    std::function<void()> endActivity;
    if (m_beginActivity)
        endActivity = m_beginActivity(QStringLiteral("Moving the music library"));
    runMove(MoveRun{QPointer<MoveLibrarySession>(this), plan, m_movesOnlyLibraryAlbums, m_control, m_commit,
                    std::move(endActivity), progressHandler(), holdStatistics(plan.source)});
}

// Holds the session only weakly: when the session goes away meanwhile, the move still runs to
// its end (commit, removal or roll-back, activity ended); only the steps are no longer shown.
QCoro::Task<> MoveLibrarySession::runMove(MoveRun run)
{
    const QPointer<MoveLibrarySession> &self = run.session;
    const Plan &confirmed = run.confirmed;
    const bool onlyAlbums = run.onlyAlbums;
    const std::shared_ptr<Control> &control = run.control;
    const ProgressAction &progress = run.progress;
    ActivityEnd activity(std::move(run.endActivity));
    // The move goes on from the event loop, never inside start() itself.
    co_await nextTurn();
    // GCC 12: see src/README.md, co_await
    QCoro::Task<> held = afterWorker(std::move(run.statisticsHeld));
    co_await std::move(held);

    // The confirmed plan may be minutes old: a play counted meanwhile rewrote an album's
    // statistics, and the library keeps being played while the sheet waits. Only from now on
    // are those writes held, so the files are planned again as they are now.
    QCoro::Task<Outcome<Plan>> planning = onFileQueue([confirmed, onlyAlbums, control] {
        return outcomeOf<Plan>([&] { return planMove(confirmed.source, confirmed.destination, onlyAlbums, *control); });
    });
    const Outcome<Plan> planned = co_await planning;
    if (const Failure *failure = std::get_if<Failure>(&planned)) {
        QCoro::Task<> ending = endUncommitted(self, confirmed.source, stepAfter(*failure));
        co_await std::move(ending);
        activity();
        co_return;
    }
    const Plan plan = std::get<Plan>(planned);

    QCoro::Task<Outcome<Receipt>> copying = onFileQueue(
        [plan, control, progress] { return outcomeOf<Receipt>([&] { return perform(plan, *control, progress); }); });
    const Outcome<Receipt> outcome = co_await copying;
    if (const Failure *failure = std::get_if<Failure>(&outcome)) {
        QCoro::Task<> ending = endUncommitted(self, plan.source, stepAfter(*failure));
        co_await std::move(ending);
        activity();
        co_return;
    }
    const Receipt receipt = std::get<Receipt>(outcome);

    const bool committed = run.commit && run.commit(plan.destination);
    if (!committed) {
        QCoro::Task<> undoing = onFileQueue([receipt] { rollBack(receipt.createdFiles, receipt.createdFolders); });
        co_await undoing;
        QCoro::Task<> ending = endUncommitted(
            self, plan.source, Step::failed(tr("The new folder couldn’t be saved as your library’s location.")));
        co_await std::move(ending);
        activity();
        co_return;
    }

    if (self)
        self->applyProgress(Progress{Phase::removing, 0, 0, 0, int(plan.entries.size())});
    QCoro::Task<Removal> removing =
        onFileQueue([plan, receipt, progress] { return removeOriginals(plan, receipt, progress); });
    const Removal removal = co_await removing;
    QCoro::Task<> releasing = releaseStatistics(plan.source, plan.destination);
    co_await std::move(releasing);
    if (self)
        self->setStep(Step::finished(plan, removal));
    activity();
}

QCoro::Task<> MoveLibrarySession::endUncommitted(QPointer<MoveLibrarySession> session, QUrl source, Step step)
{
    QCoro::Task<> releasing = releaseStatistics(source, source);
    co_await std::move(releasing);
    if (session)
        session->setStep(std::move(step));
}

void MoveLibrarySession::cancel()
{
    setIsCancelling(true);
    m_control->cancel();
}

ProgressAction MoveLibrarySession::progressHandler()
{
    QPointer<MoveLibrarySession> weak(this);
    return [weak](const Progress &progress) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, progress] {
                if (weak)
                    weak->applyProgress(progress);
            },
            Qt::QueuedConnection);
    };
}

void MoveLibrarySession::applyProgress(const Progress &progress)
{
    if (m_step.kind != Step::Kind::running)
        return; // a late report of a move that has ended
    const auto current = now();
    if (progress.phase != m_currentPhase) {
        m_currentPhase = progress.phase;
        m_phaseStart = current;
    }
    const double elapsed = std::chrono::duration<double>(current - m_phaseStart).count();
    if (elapsed > 1.0)
        setBytesPerSecond(double(progress.bytesDone) / elapsed);
    setStep(Step::running(progress));
}

} // namespace ripwell
