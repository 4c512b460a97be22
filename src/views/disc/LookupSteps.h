#pragma once

#include "app/LookupModel.h"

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

} // namespace ripwell
