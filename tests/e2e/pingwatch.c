/* SPDX-License-Identifier: GPL-3.0-or-later */
/* Measures how long a window's event loop keeps others waiting: sends the
 * window a _NET_WM_PING every INTERVAL_MS (as window managers do to find a
 * hung program) and times each answer, which Qt gives from its GUI thread.
 * Runs until DURATION_MS have passed or, when stdin is a pipe, until it is
 * closed, then prints
 * "longest <ms> pings <sent> answered <n>": the longest time any ping waited
 * (an unanswered one counts until the end), the pings sent and answered.
 * Usage: pingwatch WINDOW_ID DURATION_MS [INTERVAL_MS] */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#define MAX_PINGS 100000

static double now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

static double sent_at[MAX_PINGS];
static int answered_flag[MAX_PINGS];

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: pingwatch WINDOW_ID DURATION_MS [INTERVAL_MS]\n");
        return 2;
    }
    const Window window = (Window)strtoul(argv[1], NULL, 0);
    const double duration = atof(argv[2]);
    const double interval = argc > 3 ? atof(argv[3]) : 10;
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "pingwatch: cannot open display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    /* Qt sends the answer to the root window, for the clients that select its
     * structure (or redirect its substructure: the window manager). */
    XSelectInput(display, root, StructureNotifyMask);
    XFlush(display);

    int sent = 0, answered = 0;
    double longest = 0;
    const double start = now_ms();
    double next = start;
    struct stat in;
    int stdin_open = fstat(0, &in) == 0 && S_ISFIFO(in.st_mode);
    while (now_ms() - start < duration && sent < MAX_PINGS) {
        if (now_ms() >= next) {
            XEvent event = {0};
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = (long)ping;
            event.xclient.data.l[1] = sent; /* the "timestamp": which ping */
            event.xclient.data.l[2] = (long)window;
            sent_at[sent++] = now_ms();
            XSendEvent(display, window, False, NoEventMask, &event);
            XFlush(display);
            next += interval;
        }
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != ClientMessage || event.xclient.message_type != protocols ||
                (Atom)event.xclient.data.l[0] != ping)
                continue;
            long which = event.xclient.data.l[1];
            if (which < 0 || which >= sent || answered_flag[which])
                continue;
            answered_flag[which] = 1;
            ++answered;
            double waited = now_ms() - sent_at[which];
            if (waited > longest)
                longest = waited;
        }
        struct pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {0, POLLIN, 0}};
        int wait = (int)(next - now_ms());
        if (poll(fds, stdin_open ? 2 : 1, wait > 0 ? wait : 0) > 0 && stdin_open &&
            (fds[1].revents & (POLLIN | POLLHUP))) {
            char buffer[256];
            if (read(0, buffer, sizeof buffer) <= 0)
                break;
        }
    }
    const double end = now_ms();
    for (int i = 0; i < sent; ++i)
        if (!answered_flag[i] && end - sent_at[i] > longest)
            longest = end - sent_at[i];
    printf("longest %.1f pings %d answered %d\n", longest, sent, answered);
    XCloseDisplay(display);
    return 0;
}
