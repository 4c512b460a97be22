#pragma once

#include <QStringView>

namespace ripwell {

// The forms of the names the program gives its own files, one rule each, so that the code that
// writes such a file and the code that may later remove it agree on every character.

// Whether `name` is exactly `digits` lower-case hexadecimal digits followed by `suffix`: the name
// of a file called after a digest of its bytes.
bool isLowerHexName(QStringView name, qsizetype digits, QStringView suffix);

// Whether `name` is `prefix`, an upper-case UUID with hyphens (as QUuid writes one without braces)
// and `suffix`.
bool isUpperUuidName(QStringView name, QStringView prefix = {}, QStringView suffix = {});

} // namespace ripwell
