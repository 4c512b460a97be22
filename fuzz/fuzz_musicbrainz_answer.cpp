// A MusicBrainz answer: the first byte picks the request it answers (disc lookup, search,
// release, genres), the rest is the body; what reads is turned into candidates as a lookup does.
#include "FuzzInput.h"

#include "metadata/JsonReader.h"
#include "metadata/MusicBrainzClient.h"
#include "support/TwelveTrackDisc.h"

using namespace ripwell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static const TOC toc = testsupport::twelveTrackTOC();
    const QByteArray body = fuzz::inputBytes(data + 1, size - 1);
    try {
        switch (data[0] % 4) {
        case 0:
            (void)MusicBrainzClient::lookupCandidates(MBDiscResponse::fromJSON(body), toc);
            break;
        case 1:
            (void)MusicBrainzClient::searchCandidates(MBSearchResponse::fromJSON(body), 12);
            break;
        case 2: {
            ReleaseCandidate picked;
            picked.id = QStringLiteral("picked");
            picked.discNumber = 2;
            (void)MusicBrainzClient::releaseCandidate(MBRelease::fromJSON(body), picked, 12, 1);
            break;
        }
        default:
            (void)MusicBrainzClient::mostVotedGenre(MBGenreResponse::fromJSON(body));
            break;
        }
    } catch (const DecodingError &) {
    }
    return 0;
}
