#pragma once

#include "app/LookupModel.h"

class QWidget;

namespace ripwell {

class AppModel;
class ThumbnailLoader;

// The view of one step of the lookup sheet, made for the sheet's frame to hold. The sheet's
// thumbnail loader is shared by its steps, so going back and forth fetches nothing twice.
QWidget *makeLookupStep(LookupModel::Step step, LookupModel &lookup, AppModel &app, ThumbnailLoader *thumbnails,
                        QWidget *parent);

} // namespace ripwell
