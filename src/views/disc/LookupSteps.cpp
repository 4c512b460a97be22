/*
 * Makes small widgets for the lookup sheet: the view for a given step, picked by a switch, and the
 * title and track number labels, styled here so that steps using them look alike.
 */
#include "views/disc/LookupSteps.h"

#include "app/AppModel.h"
#include "views/disc/AlbumStep.h"
#include "views/disc/CoverStep.h"
#include "views/disc/LookupConfirmStep.h"
#include "views/kit/look/Colors.h"
#include "views/kit/text/PlainWidgets.h"
#include "views/kit/text/Typography.h"

#include <QLabel>

#include <algorithm>

namespace ripwell {

QWidget *makeLookupStep(LookupModel::Step step, LookupModel &lookup, AppModel &app, ThumbnailLoader *thumbnails,
                        QWidget *parent)
{
    switch (step) {
    case LookupModel::Step::album:
        return new AlbumStep(lookup, thumbnails, parent);
    case LookupModel::Step::cover:
        return new CoverStep(lookup, thumbnails, parent);
    // Leaves the switch for the return below it, so a value outside the enumerators also gets a
    // widget.
    case LookupModel::Step::confirm:
        break;
    }
    return new lookupsheet::ConfirmStep(app, parent);
}

QLabel *makeStepTitle(const QString &text, QWidget *parent)
{
    QLabel *title = plainLabel(text, parent);
    QFont font = Typography::font(Typography::Style::Title2);
    font.setBold(true);
    title->setFont(font);
    return title;
}

QLabel *makeTrackNumber(qint64 number, Qt::Alignment vertical, QWidget *parent)
{
    QLabel *label = plainLabel(QString::number(number), parent);
    setTextColor(label, Colors::hierarchical(Colors::Level::Secondary));
    // Measured once, in the font the label has now: if "99" takes 14 pixels the width is 20, if 26
    // it is 26.
    label->setFixedWidth(std::max(20, label->fontMetrics().horizontalAdvance(QStringLiteral("99"))));
    // `vertical` should carry only a vertical flag, since it is combined with the right alignment.
    label->setAlignment(Qt::AlignRight | vertical);
    return label;
}

} // namespace ripwell
