/* SPDX-License-Identifier: GPL-3.0-or-later */
/* Pings a window as a window manager does (_NET_WM_PING) and prints when each
 * ping was sent and when the window's event loop answered it, on
 * CLOCK_MONOTONIC in milliseconds: "<sent> <answered>", one line per ping, one
 * ping at a time, one every 2 ms. A window whose event loop is stuck answers
 * late; one that never answers leaves its last ping unanswered, and
 * "<sent> -" is printed for it when the watch ends.
 *
 * Usage: pingwatch WINDOW DURATION_MS
 * Ends after DURATION_MS, or on SIGTERM or SIGINT. */
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static volatile sig_atomic_t stopping;

static void stop(int signal)
{
    (void)signal;
    stopping = 1;
}

static double now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/* The answer to ping number `serial`, if it has come. */
static int answered(Display* display, Atom ping, long serial)
{
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == ClientMessage && (Atom)event.xclient.data.l[0] == ping &&
            event.xclient.data.l[1] == serial)
            return 1;
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: pingwatch WINDOW DURATION_MS\n");
        return 2;
    }
    const Window window = (Window)strtoul(argv[1], NULL, 0);
    const double end = now_ms() + atof(argv[2]);
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "pingwatch: cannot open display\n");
        return 1;
    }
    signal(SIGTERM, stop);
    signal(SIGINT, stop);
    const Window root = DefaultRootWindow(display);
    /* The answer goes to the root window, to those who watch its substructure
     * (as the standard has it) or, from Qt, its structure. */
    XSelectInput(display, root, SubstructureNotifyMask | StructureNotifyMask);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);

    for (long serial = 1; !stopping && now_ms() < end; ++serial) {
        XEvent event = {0};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long)ping;
        event.xclient.data.l[1] = serial;
        event.xclient.data.l[2] = (long)window;
        const double sent = now_ms();
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
        int done = 0;
        while (!done && !stopping && now_ms() < end) {
            struct pollfd fd = {ConnectionNumber(display), POLLIN, 0};
            poll(&fd, 1, 5);
            done = answered(display, ping, serial);
        }
        if (!done) {
            printf("%.3f -\n", sent);
            break;
        }
        printf("%.3f %.3f\n", sent, now_ms());
        fflush(stdout);
        struct timespec pause = {0, 2000000};
        nanosleep(&pause, NULL);
    }
    XCloseDisplay(display);
    return 0;
}
