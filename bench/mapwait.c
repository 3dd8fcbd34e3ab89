/* SPDX-License-Identifier: GPL-3.0-or-later */
/* Times a program's start-up to its first window mapped, as an X client sees it.
 *
 * Usage: mapwait TIMEOUT_MS PROGRAM [ARGS...]
 *
 * Watches the root window for new top-level windows before it starts PROGRAM,
 * follows each one that is not override-redirect (the client's own window and
 * the frame a window manager makes for it), and prints "<pid> <ms>" once the
 * first of them is mapped: <ms> from just before the fork to the MapNotify
 * event's arrival here, on CLOCK_MONOTONIC. It then keeps PROGRAM running until
 * its own standard input closes, stops it with SIGTERM and waits for it, so the
 * caller can read /proc/<pid> in between. Exit code 0, or 1 when no window came
 * within TIMEOUT_MS (PROGRAM is stopped then too). */
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int mapped(Display* display, Window window)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state != IsUnmapped;
}

/* A window may be gone by the time it is looked at: not an error here. */
static int ignore(Display* display, XErrorEvent* error)
{
    (void)display;
    (void)error;
    return 0;
}

/* The top-level windows created since the program started. */
static Window created[1024];
static int createdCount;

static int isNew(Window window)
{
    for (int i = 0; i < createdCount; ++i)
        if (created[i] == window)
            return 1;
    return 0;
}

static void stop(pid_t child)
{
    kill(child, SIGTERM);
    waitpid(child, NULL, 0);
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: mapwait TIMEOUT_MS PROGRAM [ARGS...]\n");
        return 2;
    }
    const double timeout = atof(argv[1]);
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "mapwait: no X display\n");
        return 2;
    }
    XSetErrorHandler(ignore);
    Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const double start = now_ms();
    const pid_t child = fork();
    if (child == 0) {
        /* Its output stays out of the figures this prints. */
        freopen("/dev/null", "r", stdin);
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    double shown = -1;
    while (shown < 0) {
        while (shown < 0 && XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == CreateNotify && !event.xcreatewindow.override_redirect) {
                /* Its MapNotify goes to its parent only when the parent asks for
                 * it; asked on the window itself it always comes. A window mapped
                 * before the request took effect counts from now. */
                const Window window = event.xcreatewindow.window;
                if (createdCount < (int)(sizeof created / sizeof created[0]))
                    created[createdCount++] = window;
                XSelectInput(display, window, StructureNotifyMask);
                if (mapped(display, window))
                    shown = now_ms();
            } else if (event.type == MapNotify && !event.xmap.override_redirect &&
                       isNew(event.xmap.window)) {
                shown = now_ms();
            }
        }
        if (shown >= 0)
            break;
        const int left = (int)(start + timeout - now_ms());
        if (left <= 0) {
            fprintf(stderr, "mapwait: no window from %s within %.0f ms\n", argv[2], timeout);
            stop(child);
            return 1;
        }
        struct pollfd x = {ConnectionNumber(display), POLLIN, 0};
        poll(&x, 1, left);
    }
    printf("%d %.3f\n", (int)child, shown - start);
    fflush(stdout);
    char byte;
    while (read(STDIN_FILENO, &byte, 1) > 0) {
    }
    stop(child);
    XCloseDisplay(display);
    return 0;
}
