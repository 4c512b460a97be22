/*
 * Shows a library move as a dialog with a title and one step view below it, replaced as the
 * session's step changes. The session holds the state: buttons and drops call it, it signals a
 * change, and showStep builds the matching view and fits the sheet's size to it. While a move
 * runs, the same view stays and is refreshed in place. Steps other than the running one read the
 * session or plan once, when built, so a change reaches them by rebuilding. The sheet refuses to
 * close while the folder is being checked or the move is running.
 */
#include "views/library/MoveLibrarySheet.h"

#include "platform/LocalPaths.h"
#include "views/kit/text/PlainWidgets.h"
#include "engine/RipReport.h"
#include "platform/Workspace.h"
#include "views/kit/look/BusyIndicator.h"
#include "views/kit/look/Colors.h"
#include "views/kit/text/ElidedLabel.h"
#include "views/kit/text/Formatters.h"
#include "views/kit/look/Icons.h"
#include "views/kit/focus/StepFocus.h"
#include "views/kit/text/Typography.h"
#include "views/kit/text/TabularLabel.h"
#include "views/library/MoveLibrarySheetRules.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace ripwell {

namespace {

// Wrapping is off unless asked for. A wrapping label makes the height depend on the width, which
// fitHeight takes into account.
QLabel *sheetLabel(const QString &text, QWidget *parent, bool wraps = false)
{
    auto *label = plainLabel(text, parent);
    label->setWordWrap(wraps);
    return label;
}

// The accessible name is set apart from the text, so code that changes the text later has to
// change both, as RunningStep::update does.
QPushButton *largeButton(const QString &title, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setAccessibleName(title);
    button->setMinimumHeight(30);
    return button;
}

// A symbol beside a wrapping text, both in one colour (the text may keep its own).
QWidget *symbolRow(const QString &symbol, const QColor &symbolColor, const QString &text, const QColor &textColor,
                   QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *icon = new QLabel(row);
    // The pixmap is rendered at the row's device pixel ratio so that the 16-pixel symbol stays
    // sharp on a scaled display.
    icon->setPixmap(Icons::pixmap(symbol, QSize(16, 16), symbolColor, row->devicePixelRatioF()));
    icon->setFixedSize(16, 16);
    // Top alignment keeps the symbol beside the first line when the text wraps to several.
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto *label = sheetLabel(text, row, true);
    label->setObjectName(QStringLiteral("text"));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // An invalid QColor() is how a caller leaves the text in its normal colour; FinishedStep does
    // this.
    if (textColor.isValid())
        setTextColor(label, textColor);
    layout->addWidget(label, 1);
    row->setAccessibleName(text);
    return row;
}

// A value of the facts grid: one line, shortened in the middle to its width, the whole text as
// its tooltip, and selectable for copying.
class MiddleElidedLabel : public QLabel {
public:
    MiddleElidedLabel(const QString &text, QWidget *parent) : QLabel(parent), m_full(text)
    {
        setTextFormat(Qt::PlainText);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setPlainToolTip(this, text);
        setAccessibleName(text);
        // With the Ignored policy the text's own width has no say in the layout, so a long path
        // can't widen the sheet. The label takes the width its grid column has to give.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        QLabel::setText(text);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        // Shortening starts from m_full and not from the shown text, so a label that grows wider
        // gets its hidden characters back.
        const QString shown = fontMetrics().elidedText(m_full, Qt::ElideMiddle, contentsRect().width());
        if (shown != text())
            QLabel::setText(shown);
    }

    // A copied path must be a path that exists: what the selection covers is copied from the whole
    // text, the part the "…" stands for included.
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->matches(QKeySequence::Copy) && hasSelectedText()) {
            copySelection();
            event->accept();
            return;
        }
        // The label handles the key first, because keys such as Shift with an arrow change the
        // selection, and offerSelection has to read the result.
        QLabel::keyPressEvent(event);
        offerSelection();
    }

    // The desktop's primary selection, which a middle click pastes, takes what a selection by
    // the mouse or the keys stands for too, by the same rule: the label's own would hand over the
    // shown text with its "…".
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The base class goes first: it settles the selection and may put the shown text in the
        // primary selection, which the offer then replaces.
        QLabel::mouseReleaseEvent(event);
        offerSelection();
    }

    void contextMenuEvent(QContextMenuEvent *event) override
    {
        // This menu takes the place of QLabel's own, whose Copy would take the shortened text.
        // Copy is enabled from the selection as it stands when the menu opens.
        QMenu menu(this);
        QAction *copy = menu.addAction(MoveLibrarySheet::tr("Copy"), this, [this] { copySelection(); });
        copy->setShortcut(QKeySequence::Copy);
        copy->setEnabled(hasSelectedText());
        QAction *selectAll = menu.addAction(MoveLibrarySheet::tr("Select All"), this, [this] {
            // Selects what is shown, from end to end. A selection made in code comes with no mouse
            // or key event, so it has to be offered here.
            setSelection(0, int(text().size()));
            offerSelection();
        });
        selectAll->setShortcut(QKeySequence::SelectAll);
        menu.exec(event->globalPos());
    }

private:
    // What the selection stands for in the whole text; empty when nothing is selected.
    QString wholeOfSelection() const
    {
        // selectionStart() is -1 when nothing is selected.
        const int start = selectionStart();
        if (start < 0)
            return {};
        // Both offsets count in the shown text, and the end is one past the last character: a
        // start of 3 with 5 characters selected gives 8. The rule gets both texts so that it can
        // map this range onto m_full.
        const int end = start + int(selectedText().size());
        return MoveSheetRules::wholeOfShown(m_full, text(), start, end);
    }

    void copySelection() const
    {
        // With nothing selected the clipboard keeps what it had, rather than being cleared.
        const QString whole = wholeOfSelection();
        if (!whole.isEmpty())
            QGuiApplication::clipboard()->setText(whole);
    }

    // Where the desktop keeps a primary selection, it gets what the selection stands for; the
    // label keeps the same text as its "offeredSelection" property either way.
    void offerSelection()
    {
        const QString whole = wholeOfSelection();
        // Clearing the selection makes no new offer, so the last one stays in the property and in
        // the primary selection.
        if (whole.isEmpty())
            return;
        setProperty("offeredSelection", whole);
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (clipboard->supportsSelection())
            clipboard->setText(whole, QClipboard::Selection);
    }

    QString m_full;
};

// The dashed drop area; the step itself decides what a drop means.
class DropTarget : public QWidget {
public:
    // The step is both the parent and the holder of the highlight state. This widget reports drags
    // to it through setTargeted and reads isTargeted back when painting.
    DropTarget(ChooseFolderStep *step, MoveLibrarySession &session) : QWidget(step), m_step(step), m_session(session)
    {
        setAcceptDrops(true);
        setMinimumHeight(170);
        setAccessibleName(MoveLibrarySheet::tr("Drop a folder here"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool targeted = m_step->isTargeted();
        // The border is drawn inside the edge.
        const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        QPainterPath path;
        path.addRoundedRect(box, 12, 12);
        painter.fillPath(path,
                         targeted ? Colors::withOpacity(Colors::accent(palette()), 0.10)
                                  : Colors::withOpacity(Colors::quaternary(palette()), 0.30));
        // The pen is centred on the path, so half of its 1.5 px falls outside it. The 0.75 inset
        // of the box makes up for that, and the widget's edge doesn't clip the border.
        QPen pen(targeted ? Colors::accent(palette()) : Colors::tertiary(palette()), 1.5);
        // QPen's default square cap would lengthen a dash by half the pen width at both ends,
        // turning 6 on and 4 off into 7.5 on and 2.5 off.
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        pen.setMiterLimit(10);
        // Qt's dash pattern counts in pen widths: 6 on and 4 off at 1.5 px.
        pen.setDashPattern({6 / 1.5, 4 / 1.5});
        pen.setDashOffset(0);
        painter.setPen(pen);
        painter.drawPath(path);
    }

    void dragEnterEvent(QDragEnterEvent *event) override
    {
        // This asks just whether the drag carries URLs; whether they give a usable folder is
        // decided at the drop. A drag refused here sets no highlight.
        if (!event->mimeData()->hasUrls()) {
            event->ignore();
            return;
        }
        event->acceptProposedAction();
        m_step->setTargeted(true);
    }

    void dragMoveEvent(QDragMoveEvent *event) override
    {
        if (event->mimeData()->hasUrls())
            event->acceptProposedAction();
        else
            event->ignore();
    }

    void dragLeaveEvent(QDragLeaveEvent *event) override
    {
        m_step->setTargeted(false);
        QWidget::dragLeaveEvent(event);
    }

    void dropEvent(QDropEvent *event) override
    {
        // A drop ends the drag without a leave event, so the highlight is cleared here, and before
        // the folder test so that a refused drop clears it too.
        m_step->setTargeted(false);
        // When the rule finds no folder in the URLs, the drop is ignored and the session hears
        // nothing of it.
        const auto folder = MoveSheetRules::droppedFolder(event->mimeData()->urls());
        if (!folder) {
            event->ignore();
            return;
        }
        event->acceptProposedAction();
        m_session.check(*folder);
    }

private:
    // A plain pointer is enough, since the step is this widget's parent and deletes it. The
    // session is held by reference and has to outlive the sheet.
    ChooseFolderStep *m_step;
    MoveLibrarySession &m_session;
};

} // namespace

// ---------------------------------------------------------------------------------------------

ChooseFolderStep::ChooseFolderStep(MoveLibrarySession &session, std::function<void()> onCancel, QWidget *parent)
    : QWidget(parent), m_session(session)
{
    // The source folder, the problem text and the explanation are read from the session once,
    // here. A later problem shows because the sheet builds a new choose step on problemChanged.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    auto *current = new QHBoxLayout;
    current->setSpacing(8);
    auto *currentTitle = sheetLabel(tr("Current folder"), this);
    current->addWidget(currentTitle);
    auto *currentFolder = new ElidedLabel(MoveSheetRules::folderDisplay(session.source()), this);
    currentFolder->setObjectName(QStringLiteral("currentFolder"));
    nameByRowAndValue(currentFolder, tr("Current folder"), currentFolder->text());
    currentFolder->setElideMode(Qt::ElideMiddle);
    // As in the facts grid, a long path gets the width that is left instead of widening the sheet.
    currentFolder->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setTextColor(currentFolder, Colors::secondary(palette()));
    current->addWidget(currentFolder, 1);
    layout->addLayout(current);

    m_dropTarget = new DropTarget(this, session);
    auto *target = new QVBoxLayout(m_dropTarget);
    target->setSpacing(10);
    target->addStretch();
    m_symbol = new QLabel(m_dropTarget);
    m_symbol->setAlignment(Qt::AlignCenter);
    target->addWidget(m_symbol, 0, Qt::AlignHCenter);
    auto *hint = sheetLabel(tr("Drag a folder here from the file manager"), m_dropTarget);
    QFont medium = hint->font();
    medium.setWeight(QFont::Medium);
    hint->setFont(medium);
    hint->setAlignment(Qt::AlignCenter);
    target->addWidget(hint, 0, Qt::AlignHCenter);
    auto *choose = largeButton(tr("Choose Folder…"), m_dropTarget);
    connect(choose, &QPushButton::clicked, this, [this] { m_session.chooseFolder(); });
    target->addWidget(choose, 0, Qt::AlignHCenter);
    target->addStretch();
    layout->addWidget(m_dropTarget);
    // Gives the symbol its first pixmap. It has to come after m_dropTarget and m_symbol are
    // created, because setTargeted uses both.
    setTargeted(false);

    if (auto problem = session.problemText())
        layout->addWidget(
            symbolRow(QStringLiteral("exclamationmark.triangle.fill"), Colors::red(), *problem, Colors::red(), this));

    // The wording depends on what will move: if it is the library's albums alone, the text also
    // says that other music stays behind.
    auto *explanation = sheetLabel(
        session.movesOnlyLibraryAlbums()
            ? tr("Your albums are copied first and checked against a checksum. Your originals are removed only "
                 "after every file matches. Other music in the folder stays where it is.")
            : tr("Everything is copied first and checked against a checksum. Your originals are removed only after "
                 "every file matches."),
        this, true);
    explanation->setFont(Typography::font(Typography::Style::Callout));
    setTextColor(explanation, Colors::secondary(palette()));
    layout->addWidget(explanation);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = largeButton(tr("Cancel"), this);
    // The callback is copied into the connection, so it is still there after the constructor's
    // parameter has gone.
    connect(cancel, &QPushButton::clicked, this, [onCancel] { onCancel(); });
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
}

void ChooseFolderStep::setTargeted(bool targeted)
{
    // The flag is stored before update() asks for a repaint, because the drop area's paintEvent
    // reads it from here. The symbol is a ready-made pixmap and has to be rendered again in the
    // new colour.
    m_isTargeted = targeted;
    const QColor color = targeted ? Colors::accent(palette()) : Colors::secondary(palette());
    m_symbol->setPixmap(Icons::pixmap(QStringLiteral("folder.badge.plus"), QSize(34, 34), color, devicePixelRatioF()));
    m_dropTarget->update();
}

// ---------------------------------------------------------------------------------------------

MoveLibrarySheet::ConfirmStep::ConfirmStep(const LibraryMove::Plan &plan, MoveLibrarySession &session,
                                           std::function<void()> onCancel, QWidget *parent)
    : QWidget(parent)
{
    // One verdict on the plan drives the warnings, the note, the explanation and the Move button,
    // so they agree with one another. When canMove is false the explanation is left out and the
    // button is disabled.
    const MoveSheetRules::Confirmation rule = MoveSheetRules::confirmation(plan);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    auto *facts = new QGridLayout;
    facts->setHorizontalSpacing(12);
    facts->setVerticalSpacing(6);
    facts->setColumnStretch(1, 1);
    auto addFact = [&](const QString &title, const QString &value) {
        // QGridLayout reports one row even while empty, so the first fact goes in row 1 and the
        // next in row 2. Row 0 stays empty and takes no space.
        const int row = facts->rowCount();
        auto *label = sheetLabel(title, this);
        setTextColor(label, Colors::secondary(palette()));
        facts->addWidget(label, row, 0, Qt::AlignLeft | Qt::AlignBaseline);
        auto *valueLabel = new MiddleElidedLabel(value, this);
        valueLabel->setObjectName(title);
        facts->addWidget(valueLabel, row, 1, Qt::AlignBaseline);
    };
    addFact(tr("From"), MoveSheetRules::folderDisplay(plan.source));
    addFact(tr("To"), MoveSheetRules::folderDisplay(plan.destination));
    addFact(tr("Contents"), MoveSheetRules::contentsText(plan));
    // Free space is optional in the plan; when it isn't known the row is left out rather than
    // showing a zero.
    if (plan.availableBytes)
        addFact(tr("Free there"), formatFileSize(*plan.availableBytes));
    layout->addLayout(facts);

    for (const QString &warning : MoveSheetRules::warnings(rule))
        layout->addWidget(
            symbolRow(QStringLiteral("exclamationmark.octagon.fill"), Colors::red(), warning, Colors::red(), this));
    if (rule.showsInfoNote)
        layout->addWidget(symbolRow(QStringLiteral("info.circle"), Colors::secondary(palette()),
                                    tr("This folder already has things in it. They stay, and any music among them "
                                       "will appear in your Library."),
                                    Colors::secondary(palette()), this));
    if (rule.canMove)
        layout->addWidget(sheetLabel(tr("Your music will be copied there and checked against a checksum. Once every "
                                        "file matches, new rips will go to that folder and the originals will be "
                                        "deleted."),
                                     this, true));

    auto *buttons = new QHBoxLayout;
    auto *another = largeButton(tr("Choose Another Folder"), this);
    // The step keeps no session member; the lambdas hold the reference they were given, so the
    // session has to live as long as the buttons.
    connect(another, &QPushButton::clicked, this, [&session] { session.backToChoice(); });
    buttons->addWidget(another);
    buttons->addStretch();
    auto *cancel = largeButton(tr("Cancel"), this);
    connect(cancel, &QPushButton::clicked, this, [onCancel] { onCancel(); });
    buttons->addWidget(cancel);
    auto *move = largeButton(tr("Move Library"), this);
    move->setObjectName(QStringLiteral("moveLibrary"));
    // Return presses the default button, but QDialog doesn't click a disabled one, so a plan that
    // can't move can't be started from the keyboard either.
    move->setDefault(true);
    move->setEnabled(rule.canMove);
    makeProminent(move);
    connect(move, &QPushButton::clicked, this, [&session] { session.start(); });
    buttons->addWidget(move);
    layout->addLayout(buttons);
}

// ---------------------------------------------------------------------------------------------

RunningStep::RunningStep(MoveLibrarySession &session, QWidget *parent) : QWidget(parent), m_session(session)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    m_bar = new QProgressBar(this);
    m_bar->setAccessibleName(tr("Progress"));
    // A fixed range of thousandths keeps byte totals out of the bar, whose values are int and
    // would overflow on a large library.
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    layout->addWidget(m_bar);

    m_status = new TabularLabel(this);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setFont(Typography::font(Typography::Style::Callout));
    setTextColor(m_status, Colors::secondary(palette()));
    layout->addWidget(m_status);

    m_explanation = sheetLabel(QString(), this, true);
    m_explanation->setObjectName(QStringLiteral("explanation"));
    layout->addWidget(m_explanation);

    layout->addSpacing(6);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancel = largeButton(tr("Cancel Move"), this);
    m_cancel->setObjectName(QStringLiteral("cancelMove"));
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_session.cancel(); });
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);

    // These two signals cover what can change without a new step. Progress arrives by another
    // path: stepChanged reaches the sheet's showStep, which calls update() on this view.
    connect(&session, &MoveLibrarySession::isCancellingChanged, this, &RunningStep::update);
    connect(&session, &MoveLibrarySession::bytesPerSecondChanged, this, &RunningStep::update);
    // Fills in the status and explanation, which are empty until now, so it has to follow the
    // creation of the widgets it writes to.
    update();
}

// Reads everything afresh from the session, so it can be called at any time and repeatedly while
// the session is at the running step. It hides QWidget::update(): a call without arguments
// refreshes the texts and does not just repaint.
void RunningStep::update()
{
    const LibraryMove::Progress &progress = m_session.step().progress;
    // A fraction of 0.4567 becomes 456.7 and is rounded to 457 of 1000.
    m_bar->setValue(qRound(MoveSheetRules::fraction(progress) * m_bar->maximum()));
    m_status->setText(MoveSheetRules::statusLine(progress, m_session.bytesPerSecond()));
    m_explanation->setText(MoveSheetRules::phaseExplanation(progress.phase));
    const QString title = m_session.isCancelling() ? tr("Stopping…") : tr("Cancel Move");
    m_cancel->setText(title);
    m_cancel->setAccessibleName(title);
    // Disabled once a stop has been asked for, so it can't be asked for twice, and during the
    // removing phase, when originals are already being deleted. StoppedStep tells the user that
    // nothing was removed, which a cancel halfway through that phase would contradict.
    m_cancel->setEnabled(!m_session.isCancelling() && progress.phase != LibraryMove::Phase::removing);
}

// ---------------------------------------------------------------------------------------------

FinishedStep::FinishedStep(const LibraryMove::Plan &plan, const LibraryMove::Removal &removal,
                           std::function<void()> onDone, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(symbolRow(QStringLiteral("checkmark.circle.fill"), Colors::green(),
                                MoveSheetRules::finishedSummary(plan), QColor(), this));
    const QString note = MoveSheetRules::finishedNote(plan, removal);
    // Files that were kept turn the note into a warning with a symbol. Without them the same note
    // is a quiet line, and an empty note adds nothing.
    if (!removal.kept.isEmpty()) {
        layout->addWidget(
            symbolRow(QStringLiteral("exclamationmark.triangle.fill"), Colors::yellow(), note, QColor(), this));
    } else if (!note.isEmpty()) {
        auto *remains = sheetLabel(note, this, true);
        setTextColor(remains, Colors::secondary(palette()));
        layout->addWidget(remains);
    }

    auto *buttons = new QHBoxLayout;
    auto *show = largeButton(tr("Show in Folder"), this);
    // The path is worked out now and captured by value, because the plan is a reference that may
    // no longer be valid when the button is clicked.
    const QString destination = localPath(plan.destination);
    connect(show, &QPushButton::clicked, this, [destination] { Workspace::shared().reveal({destination}); });
    buttons->addWidget(show);
    buttons->addStretch();
    auto *done = largeButton(tr("Done"), this);
    done->setObjectName(QStringLiteral("done"));
    done->setDefault(true);
    makeProminent(done);
    connect(done, &QPushButton::clicked, this, [onDone] { onDone(); });
    buttons->addWidget(done);
    layout->addLayout(buttons);
}

// ---------------------------------------------------------------------------------------------

StoppedStep::StoppedStep(const QString &message, MoveLibrarySession &session, std::function<void()> onClose,
                         QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // Shared by a failed and a cancelled move; the message tells them apart. It can be selected,
    // so the user can copy it.
    auto *text = sheetLabel(message, this, true);
    text->setObjectName(QStringLiteral("message"));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(text);
    auto *nothing = sheetLabel(tr("Nothing was removed from your library."), this, true);
    setTextColor(nothing, Colors::secondary(palette()));
    layout->addWidget(nothing);

    auto *buttons = new QHBoxLayout;
    auto *choose = largeButton(tr("Choose a Folder"), this);
    connect(choose, &QPushButton::clicked, this, [&session] { session.backToChoice(); });
    buttons->addWidget(choose);
    buttons->addStretch();
    auto *close = largeButton(tr("Close"), this);
    // Return closes the sheet from here; going back to choose a folder takes a deliberate click or
    // a move of the focus.
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, [onClose] { onClose(); });
    buttons->addWidget(close);
    layout->addLayout(buttons);
}

// ---------------------------------------------------------------------------------------------

MoveLibrarySheet::MoveLibrarySheet(MoveLibrarySession &session, QWidget *parent) : QDialog(parent), m_session(session)
{
    setWindowTitle(tr("Move Library"));
    setAccessibleName(tr("Move Library"));
    // A starting width: fitHeight sets it again for each step and may make it larger.
    setFixedWidth(kWidth);

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(24, 24, 24, 24);
    m_layout->setSpacing(16);
    m_title = sheetLabel(QString(), this, true);
    m_title->setObjectName(QStringLiteral("title"));
    QFont title = Typography::font(Typography::Style::Title2);
    title.setBold(true);
    m_title->setFont(title);
    m_layout->addWidget(m_title);

    connect(&session, &MoveLibrarySession::stepChanged, this, &MoveLibrarySheet::showStep);
    connect(&session, &MoveLibrarySession::problemChanged, this, [this] {
        // The problem shows under the drop target; the choose step is built with it.
        if (m_session.step().kind == MoveLibrarySession::Step::Kind::choose)
            showStep();
    });
    // Set ahead of the first showStep. If the sheet opens on a move already running, the kinds
    // match at once, but there is no step view yet, so showStep still goes on to build one.
    m_shownKind = session.step().kind;
    showStep();
}

// Checking and running are the two kinds with work under way in the session. Both ways of closing
// the sheet below, reject and closeEvent, ask here.
bool MoveLibrarySheet::canDismiss() const
{
    using Kind = MoveLibrarySession::Step::Kind;
    const Kind kind = m_session.step().kind;
    return kind != Kind::checking && kind != Kind::running;
}

// Escape ends up here, and does nothing while the sheet can't be dismissed.
void MoveLibrarySheet::reject()
{
    if (canDismiss())
        QDialog::reject();
}

void MoveLibrarySheet::closeEvent(QCloseEvent *event)
{
    // Closing the window arrives as an event, so the same rule is applied here; ignoring the event
    // keeps the sheet open.
    if (!canDismiss()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void MoveLibrarySheet::showStep()
{
    using Kind = MoveLibrarySession::Step::Kind;
    const MoveLibrarySession::Step &step = m_session.step();
    // Set before the early return below, so the title follows the step even when the view is kept.
    m_title->setText(MoveSheetRules::title(step));

    // Progress reports replace the running step many times a second; the view stays and follows.
    if (step.kind == Kind::running && m_shownKind == Kind::running) {
        // The cast gives null when there is no view or it is of another type, and the code then
        // falls through and builds one.
        if (auto *running = qobject_cast<RunningStep *>(m_stepView.data())) {
            running->update();
            return;
        }
    }
    m_shownKind = step.kind;

    // This may run inside a click on one of the old view's own buttons, such as the one that goes
    // back to the choice, so the view is deleted later from the event loop. Until then hiding it
    // keeps it from showing beside the new one.
    if (m_stepView) {
        m_layout->removeWidget(m_stepView);
        m_stepView->hide();
        m_stepView->deleteLater();
    }
    // Calls QDialog::reject() directly and so skips canDismiss. It is handed just to the choose,
    // confirm, finished and stopped steps, whose kinds may be dismissed; checking and running
    // don't get it.
    auto dismiss = [this] { QDialog::reject(); };
    // Stays null unless a case sets it, and it is used without a test after the switch, so a new
    // kind needs a case here.
    QWidget *view = nullptr;
    switch (step.kind) {
    case Kind::choose:
        view = new ChooseFolderStep(m_session, dismiss, this);
        break;
    // Built in place because it has nothing to press and nothing to update: the next stepChanged
    // replaces it. The minimum height keeps the sheet from shrinking to a single line of text.
    case Kind::checking: {
        view = new QWidget(this);
        view->setMinimumHeight(120);
        auto *row = new QHBoxLayout(view);
        row->setSpacing(10);
        row->addStretch();
        auto *spinner = new BusyIndicator(BusyIndicator::Size::Small, view);
        spinner->setObjectName(QStringLiteral("checkingSpinner"));
        spinner->setAccessibleName(tr("Checking"));
        row->addWidget(spinner);
        // Wraps beside the spinner where a larger font makes it longer than the sheet is wide.
        auto *text = sheetLabel(tr("Checking the folder and counting your files…"), view, true);
        setTextColor(text, Colors::secondary(palette()));
        row->addWidget(text, 1);
        break;
    }
    case Kind::confirm:
        view = new ConfirmStep(step.plan, m_session, dismiss, this);
        break;
    case Kind::running:
        view = new RunningStep(m_session, this);
        break;
    case Kind::finished:
        view = new FinishedStep(step.plan, step.removal, dismiss, this);
        break;
    // Both ways of stopping short share one view; stoppedMessage picks the text from the step.
    case Kind::failed:
    case Kind::cancelled:
        view = new StoppedStep(MoveSheetRules::stoppedMessage(step), m_session, dismiss, this);
        break;
    }
    m_stepView = view;
    m_layout->addWidget(view);
    // A layout leaves hidden widgets out of its sums, so the new view has to be shown before
    // fitHeight measures. Otherwise the sheet would be sized for the title alone.
    view->show();
    fitHeight();
    // Each step starts on what the user does next; the old step's button with the focus is gone.
    focusNextAction(view);
}

void MoveLibrarySheet::fitHeight()
{
    // Wrapped texts make the height depend on the width, which is fixed: the sheet's own, or
    // wider where a larger font needs more for a row of buttons.
    m_layout->activate();
    // Starts from kWidth and not from the current width, so a step that needed more room doesn't
    // leave the next one wider than it has to be.
    const int width = std::max(kWidth, m_layout->totalMinimumSize().width());
    setFixedWidth(width);
    // With wrapping labels the height is asked for at exactly this width, as the plain size hint
    // assumes a width of its own and could cut lines off or leave a gap.
    const int height =
        m_layout->hasHeightForWidth() ? m_layout->totalHeightForWidth(width) : m_layout->totalSizeHint().height();
    // The layout's minimum wins when it is larger: a computed height of 300 with a minimum of 320
    // gives 320.
    setFixedHeight(std::max(height, m_layout->totalMinimumSize().height()));
}

} // namespace ripwell
