#pragma once

#include "support/CDVolumeFixture.h"

namespace ripwell::testsupport {

// A "layout" column with one row for each disc layout, for tests that hold for all of them.
void addDiscLayoutRows();

} // namespace ripwell::testsupport
