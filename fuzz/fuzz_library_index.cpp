// The library's index.json: read (LibraryIndex::decode is this same reader) and, when it reads,
// written out again.
#include "FuzzInput.h"

#include "library/IndexReader.h"
#include "library/LibraryStore.h"

using namespace ripwell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray json = fuzz::inputBytes(data, size);
    if (const std::optional<LibraryIndex> index = readIndexText(json))
        (void)index->encode();
    return 0;
}
