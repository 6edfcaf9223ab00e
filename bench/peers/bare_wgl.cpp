// The least that presenting a frame costs a Windows program here: a plain
// 640x480 Win32 window at 0,0 (no mode switch) with a WGL context, cleared
// and swapped as fast as it goes until Esc; under Wine, the peer of scene.exe
// as the bare GLX window is scene's. Prints the GL renderer and version on
// stdout.

#include <windows.h>

#include <GL/gl.h>

#include <cstdio>

static bool running = true;

static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l)
{
    if ((message == WM_KEYDOWN && w == VK_ESCAPE) || message == WM_CLOSE) {
        running = false;
        return 0;
    }
    return DefWindowProcW(window, message, w, l);
}

int main()
{
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW window_class{};
    window_class.style = CS_OWNDC;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = L"bare-wgl";
    RegisterClassW(&window_class);
    const HWND window = CreateWindowExW(WS_EX_TOPMOST, L"bare-wgl", L"bare-wgl", WS_POPUP, 0, 0,
                                        640, 480, nullptr, nullptr, instance, nullptr);
    if (!window) {
        std::fprintf(stderr, "bare-wgl: cannot create the window\n");
        return 1;
    }
    const HDC dc = GetDC(window);
    PIXELFORMATDESCRIPTOR format{};
    format.nSize = sizeof format;
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 32;
    format.cDepthBits = 16;
    if (!SetPixelFormat(dc, ChoosePixelFormat(dc, &format), &format)) {
        std::fprintf(stderr, "bare-wgl: no pixel format with 32-bit colour and a 16-bit depth\n");
        return 1;
    }
    const HGLRC context = wglCreateContext(dc);
    wglMakeCurrent(dc, context);
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    std::printf("%s, OpenGL %s\n", reinterpret_cast<const char *>(glGetString(GL_RENDERER)),
                reinterpret_cast<const char *>(glGetString(GL_VERSION)));
    std::fflush(stdout);

    glClearColor(0.0f, 0.5f, 0.0f, 0.5f);
    while (running) {
        for (MSG message; PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);)
            DispatchMessageW(&message);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        SwapBuffers(dc);
    }

    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
    ReleaseDC(window, dc);
    DestroyWindow(window);
    return 0;
}
