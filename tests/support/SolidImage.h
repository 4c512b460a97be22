#pragma once

#include <QByteArray>
#include <QColor>

namespace ripwell::testsupport {

// An image of one colour encoded as `format` ("PNG", "JPEG" …) at the writer's `quality` (-1: its
// default), for tests that need cover art of a given size and don't look at its pixels.
QByteArray solidImage(int width, int height, const char *format = "PNG", const QColor &color = Qt::darkCyan,
                      int quality = -1);

} // namespace ripwell::testsupport
