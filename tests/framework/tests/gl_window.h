// A window of a 24-bit visual with 8 bits of GL alpha, as a program's own,
// the desktop's size: opaque on the screen, whatever its alpha holds.
#pragma once

#include "framework/image.h"

#include <string>

struct _XDisplay;

class GlWindow
{
  public:
    // Maps the window on `display`; throws, saying why, if it cannot.
    explicit GlWindow(const std::string &display);
    ~GlWindow();
    GlWindow(const GlWindow &) = delete;
    GlWindow &operator=(const GlWindow &) = delete;

    // Clears it to `colour` and `alpha` (0-255), and presents that.
    void clear(headless::Rgb colour, int alpha);

  private:
    _XDisplay *dpy_ = nullptr;
    unsigned long window_ = 0;
    void *context_ = nullptr;
};
