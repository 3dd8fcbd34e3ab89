// SPDX-License-Identifier: GPL-3.0-or-later
/* Watches one pixel of the X screen and prints each change of its colour:
 * "<milliseconds since start> <r> <g> <b>", or with "abs" the CLOCK_MONOTONIC
 * time in milliseconds. Usage: pixelwatch X Y DURATION_MS [abs] */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

int main(int argc, char** argv)
{
    if (argc != 4 && !(argc == 5 && strcmp(argv[4], "abs") == 0)) {
        fprintf(stderr, "usage: pixelwatch X Y DURATION_MS [abs]\n");
        return 2;
    }
    const int x = atoi(argv[1]), y = atoi(argv[2]);
    const double duration = atof(argv[3]);
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "pixelwatch: cannot open display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    const double start = now_ms();
    const double origin = argc == 5 ? 0 : start;
    unsigned long last = (unsigned long)-1;
    while (now_ms() - start < duration) {
        XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
        if (image != NULL) {
            const unsigned long pixel = XGetPixel(image, 0, 0);
            XDestroyImage(image);
            if (pixel != last) {
                last = pixel;
                printf("%.2f %lu %lu %lu\n", now_ms() - origin, (pixel >> 16) & 0xff,
                       (pixel >> 8) & 0xff, pixel & 0xff);
                fflush(stdout);
            }
        }
        struct timespec pause = {0, 500000};
        nanosleep(&pause, NULL);
    }
    XCloseDisplay(display);
    return 0;
}
