#pragma once

#include "library/LibraryStore.h"

#include <QByteArray>

#include <optional>

namespace ripwell {

// The deepest nesting of arrays and objects the library's own JSON files are read with; index.json
// itself nests five deep.
inline constexpr int kMaxOwnJsonDepth = 32;

// Reads index.json text straight into a LibraryIndex, token by token, without a document tree in
// between: the index of a large library is megabytes and is read at every scan. LibraryIndex::decode
// is this reader. Strict JSON, and strict about the index: a missing required key or a wrong type
// anywhere gives nothing, unknown keys are ignored; deeper nesting than kMaxOwnJsonDepth ends the
// read at once.
std::optional<LibraryIndex> readIndexText(const QByteArray &json);

} // namespace ripwell
