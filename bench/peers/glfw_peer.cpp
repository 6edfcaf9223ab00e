// The same job on GLFW 3: fullscreen on the primary monitor at 640x480,
// cleared and swapped as fast as it goes until Esc.

#include <GLFW/glfw3.h>

#include <cstdio>

int main()
{
    glfwSetErrorCallback(
        [](int, const char *description) { std::fprintf(stderr, "glfw-peer: %s\n", description); });
    if (!glfwInit())
        return 1;
    glfwWindowHint(GLFW_RED_BITS, 8);
    glfwWindowHint(GLFW_GREEN_BITS, 8);
    glfwWindowHint(GLFW_BLUE_BITS, 8);
    glfwWindowHint(GLFW_DEPTH_BITS, 16);
    glfwWindowHint(GLFW_DOUBLEBUFFER, GLFW_TRUE);
    GLFWwindow *window = glfwCreateWindow(640, 480, "glfw-peer", glfwGetPrimaryMonitor(), nullptr);
    if (!window) {
        glfwTerminate();
        return 1;
    }
    glfwMakeContextCurrent(window);
    glfwSetKeyCallback(window, [](GLFWwindow *w, int key, int, int action, int) {
        if (key == GLFW_KEY_ESCAPE && action == GLFW_PRESS)
            glfwSetWindowShouldClose(w, GLFW_TRUE);
    });

    glClearColor(0.0f, 0.5f, 0.0f, 0.5f);
    while (!glfwWindowShouldClose(window)) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glfwSwapBuffers(window);
        glfwPollEvents();
    }

    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
