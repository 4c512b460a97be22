/*
 * Fills a Qt Test data table; the column must be added before the rows, whose values are checked
 * against it.
 */
#include "support/DiscLayoutRows.h"

#include <QTest>

namespace ripwell::testsupport {

void addDiscLayoutRows()
{
    QTest::addColumn<DiscLayout>("layout");
    QTest::newRow("plain audio") << DiscLayout::plainAudio;
    QTest::newRow("enhanced: data session after the audio") << DiscLayout::enhanced;
    QTest::newRow("data track first") << DiscLayout::dataFirst;
}

} // namespace ripwell::testsupport
