#pragma once

#include <QApplication>
#include <QFont>

namespace ripwell::testsupport {

// The desktop's font at another size while it lives, as a person sets it before opening a window;
// the usual font comes back when it goes. A size of 0 keeps the usual font.
class DesktopFont {
public:
    explicit DesktopFont(int pixelSize) : m_usual(QApplication::font())
    {
        if (pixelSize > 0) {
            QFont font = m_usual;
            font.setPixelSize(pixelSize);
            QApplication::setFont(font);
        }
    }
    ~DesktopFont() { QApplication::setFont(m_usual); }
    DesktopFont(const DesktopFont &) = delete;
    DesktopFont &operator=(const DesktopFont &) = delete;

private:
    QFont m_usual;
};

} // namespace ripwell::testsupport
