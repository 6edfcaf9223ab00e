// The same job on SDL2: a 640x480 fullscreen OpenGL window, cleared and
// swapped as fast as it goes until Esc.

#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdio>

// Sets up video, window and context in turn, giving status 1 if a step fails, then handles waiting
// events before each frame and ends with 0.
int main(int, char **)
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "sdl2-peer: %s\n", SDL_GetError());
        return 1;
    }
    // These must come before the window is created, since SDL chooses its pixel format then.
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window *window =
        SDL_CreateWindow("sdl2-peer", 0, 0, 640, 480, SDL_WINDOW_OPENGL | SDL_WINDOW_FULLSCREEN);
    // A failed window leaves the context null too, so one check catches both.
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context) {
        std::fprintf(stderr, "sdl2-peer: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }

    glClearColor(0.0f, 0.5f, 0.0f, 0.5f);
    for (bool running = true; running;) {
        // Empties the queue; after Esc or SDL_QUIT, which SDL also makes of SIGTERM, this pass
        // still presents its frame.
        for (SDL_Event event; SDL_PollEvent(&event);)
            if (event.type == SDL_QUIT ||
                (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE))
                running = false;
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        SDL_GL_SwapWindow(window);
    }

    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
