/*
 * Opens its own connection to a display, covers the desktop with a window and leaves a GL context
 * current on it, which clear() then draws through without selecting it again.
 */
#include "gl_window.h"

#include "framework/server.h"

#include <GL/glx.h>

#include <stdexcept>

GlWindow::GlWindow(const std::string &display) : dpy_(XOpenDisplay(display.c_str()))
{
    if (!dpy_)
        throw std::runtime_error("cannot connect to " + display);
    int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_ALPHA_SIZE, 8, None};
    XVisualInfo *visual = glXChooseVisual(dpy_, DefaultScreen(dpy_), attributes);
    // Asking for alpha can bring a 32-bit visual, whose alpha a compositor blends; at depth 24 it
    // is no part of the window's colour.
    if (!visual || visual->depth != 24) {
        const std::string found = visual ? std::to_string(visual->depth) + "-bit" : "no";
        // A constructor that throws gets no destructor call, so both go here, once `found` has
        // read the depth.
        XFree(visual);
        XCloseDisplay(dpy_);
        throw std::runtime_error("expected a 24-bit visual with 8 bits of alpha on " + display +
                                 "; GLX found a " + found + " one");
    }
    const Window root = RootWindow(dpy_, visual->screen);
    // Over the whole desktop, unmanaged, as a fullscreen program's window.
    XSetWindowAttributes set{};
    // A visual unlike the root's needs its own colormap and a border pixel (0 from set{}), or
    // XCreateWindow fails with BadMatch.
    set.colormap = XCreateColormap(dpy_, root, visual->visual, AllocNone);
    set.override_redirect = True;
    set.event_mask = StructureNotifyMask;
    window_ =
        XCreateWindow(dpy_, root, 0, 0, headless::desktop_mode.width, headless::desktop_mode.height,
                      0, visual->depth, InputOutput, visual->visual,
                      CWColormap | CWBorderPixel | CWOverrideRedirect | CWEventMask, &set);
    XMapRaised(dpy_, window_);
    // Drawing waits until the window is mapped; StructureNotifyMask brings that event.
    for (XEvent event; XNextEvent(dpy_, &event), event.type != MapNotify;) {
    }
    GLXContext context = glXCreateContext(dpy_, visual, nullptr, True);
    XFree(visual);
    glXMakeCurrent(dpy_, window_, context);
    context_ = context;
}

GlWindow::~GlWindow()
{
    glXMakeCurrent(dpy_, None, nullptr);
    glXDestroyContext(dpy_, static_cast<GLXContext>(context_));
    XDestroyWindow(dpy_, window_);
    XCloseDisplay(dpy_);
}

void GlWindow::clear(headless::Rgb colour, int alpha)
{
    glClearColor(colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, alpha / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glXSwapBuffers(dpy_, window_);
    glFinish();
}
