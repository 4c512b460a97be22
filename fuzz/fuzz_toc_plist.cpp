// A ".TOC.plist" of a mounted audio-CD volume, XML or binary, read into a table of contents.
#include "FuzzInput.h"

#include "engine/Error.h"
#include "engine/TOC.h"

using namespace ripwell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        const TOC toc = TOC::fromPlistData(fuzz::inputBytes(data, size));
        (void)toc.musicBrainzDiscID();
        (void)toc.musicBrainzTOC();
        (void)toc.audioTracks();
    } catch (const Error &) {
    }
    return 0;
}
