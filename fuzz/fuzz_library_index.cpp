// The library's index.json, read by both of its readers.
#include "FuzzInput.h"

#include "library/IndexReader.h"
#include "library/LibraryStore.h"

using namespace ripwell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray json = fuzz::inputBytes(data, size);
    (void)LibraryIndex::decode(json);
    (void)readIndexText(json);
    return 0;
}
