#pragma once

#include "app/LookupModel.h"

#include <Qt>

class QLabel;
class QString;
class QWidget;

namespace ripwell {

class AppModel;
class ThumbnailLoader;

// The view of one step of the lookup sheet, made for the sheet's frame to hold. The sheet's
// thumbnail loader is shared by its steps, so going back and forth fetches nothing twice.
QWidget *makeLookupStep(LookupModel::Step step, LookupModel &lookup, AppModel &app, ThumbnailLoader *thumbnails,
                        QWidget *parent);

// A step's title at the top of the sheet: title 2, bold, as plain text.
QLabel *makeStepTitle(const QString &text, QWidget *parent);

// A track's number beside its title in a step's track list: secondary, right-aligned, as wide
// as the widest number a CD has in whatever size the font is.
QLabel *makeTrackNumber(qint64 number, Qt::Alignment vertical, QWidget *parent);

} // namespace ripwell
