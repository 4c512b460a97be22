#include "views/disc/LookupSteps.h"

#include "app/AppModel.h"
#include "views/disc/AlbumStep.h"
#include "views/disc/CoverStep.h"
#include "views/disc/LookupConfirmStep.h"

namespace ripwell {

QWidget *makeLookupStep(LookupModel::Step step, LookupModel &lookup, AppModel &app, ThumbnailLoader *thumbnails,
                        QWidget *parent)
{
    switch (step) {
    case LookupModel::Step::album:
        return new AlbumStep(lookup, thumbnails, parent);
    case LookupModel::Step::cover:
        return new CoverStep(lookup, thumbnails, parent);
    case LookupModel::Step::confirm:
        break;
    }
    return new lookupsheet::ConfirmStep(app, parent);
}

} // namespace ripwell
