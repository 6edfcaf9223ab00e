// The least that presenting a frame costs on this X server: a plain 640x480
// Xlib window at 0,0 (no mode switch) with a GLX context, cleared and swapped
// as fast as it goes until Esc. Prints the GL renderer and version on stdout.

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdio>

int main()
{
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "bare-glx: cannot open the display\n");
        return 1;
    }
    int attributes[] = {
        GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8,   GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE,
        8,        GLX_DEPTH_SIZE,   16,           None};
    XVisualInfo *visual = glXChooseVisual(dpy, DefaultScreen(dpy), attributes);
    if (!visual) {
        std::fprintf(stderr, "bare-glx: no visual with 8-bit channels and a 16-bit depth buffer\n");
        return 1;
    }
    Window root = DefaultRootWindow(dpy);
    XSetWindowAttributes window_attributes{};
    window_attributes.colormap = XCreateColormap(dpy, root, visual->visual, AllocNone);
    window_attributes.event_mask = KeyPressMask | StructureNotifyMask;
    // No window manager runs here; say so anyway, as a fullscreen window would.
    window_attributes.override_redirect = True;
    Window window =
        XCreateWindow(dpy, root, 0, 0, 640, 480, 0, visual->depth, InputOutput, visual->visual,
                      CWColormap | CWEventMask | CWOverrideRedirect, &window_attributes);
    XMapRaised(dpy, window);
    for (XEvent event; XNextEvent(dpy, &event), event.type != MapNotify;) {
    }
    XSetInputFocus(dpy, window, RevertToParent, CurrentTime);

    GLXContext context = glXCreateContext(dpy, visual, nullptr, True);
    glXMakeCurrent(dpy, window, context);
    std::printf("%s, OpenGL %s\n", reinterpret_cast<const char *>(glGetString(GL_RENDERER)),
                reinterpret_cast<const char *>(glGetString(GL_VERSION)));
    std::fflush(stdout);

    glClearColor(0.0f, 0.5f, 0.0f, 0.5f);
    for (bool running = true; running;) {
        while (XPending(dpy)) {
            XEvent event;
            XNextEvent(dpy, &event);
            if (event.type == KeyPress && XLookupKeysym(&event.xkey, 0) == XK_Escape)
                running = false;
        }
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glXSwapBuffers(dpy, window);
    }

    glXMakeCurrent(dpy, None, nullptr);
    glXDestroyContext(dpy, context);
    XDestroyWindow(dpy, window);
    XFree(visual);
    XCloseDisplay(dpy);
    return 0;
}
