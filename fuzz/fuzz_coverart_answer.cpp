// A Cover Art Archive listing, read and turned into cover options.
#include "FuzzInput.h"

#include "metadata/CoverArtClient.h"
#include "metadata/JsonReader.h"

using namespace ripwell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        const CoverArtClient::CAAResponse listing = CoverArtClient::CAAResponse::fromJSON(fuzz::inputBytes(data, size));
        for (const CoverArtClient::CAAResponse::Image &image : listing.images)
            (void)CoverArtClient::option(image, QStringLiteral("This Release"));
    } catch (const DecodingError &) {
    }
    return 0;
}
