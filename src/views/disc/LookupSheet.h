#pragma once

#include "app/AppModel.h"
#include "app/LookupModel.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace ripwell {

class ThumbnailLoader;

// The frame of the album lookup sheet: the view of the current step above a line and a row of
// buttons that move the lookup model from step to step, commit the choices and finish. Cancel,
// Escape and the window's close button all close it through the application model.
class LookupSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 780;
    static constexpr int sheetHeight = 610;

    // What a footer button does.
    enum class Action { enterManually, continueToCovers, backToAlbum, commit, backToCover, finish };

    struct FooterButton {
        Action action = Action::continueToCovers;
        QString title;
        bool isDefault = false;
        bool enabled = true;
        bool showsProgress = false; // a spinner in place of the title
        bool operator==(const FooterButton &) const = default;
    };

    // The buttons after "Cancel", leading to trailing, for the sheet's state.
    static QList<FooterButton> footer(LookupModel::Step step, bool candidateChosen, bool isCommitting, bool startsRip);

    LookupSheet(LookupModel &lookup, AppModel &app, QWidget *parent = nullptr);

    LookupModel *lookup() const { return m_lookup; }
    // The view of the step on show.
    QWidget *stepView() const { return m_stepView; }

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showStep();
    void refreshFooter();
    // Tab reads the sheet as it shows: the step's controls, then the footer from Cancel on. The
    // step and the buttons are made after Cancel, and a sheet presented over the window has its
    // focus chain laid anew, so the footer is moved to the end of the chain each time.
    void putFooterLastInTabOrder();
    void trigger(Action action);
    // Puts the focus where the user goes on from in the step just shown.
    void focusStepStart();

    QPointer<LookupModel> m_lookup;
    QPointer<AppModel> m_app;
    QVBoxLayout *m_layout;
    QWidget *m_stepView = nullptr;
    std::optional<LookupModel::Step> m_shownStep;
    QHBoxLayout *m_footer;
    QPushButton *m_cancel;
    QList<QPushButton *> m_buttons;
    QList<Action> m_shownActions; // what each of m_buttons does
    ThumbnailLoader *m_thumbnails = nullptr;
};

} // namespace ripwell
