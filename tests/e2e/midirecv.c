/* SPDX-License-Identifier: GPL-3.0-or-later */
/* A JACK MIDI receiver for the tests: records each event's frame.

   midirecv PORT SECONDS

   Connects PORT (as "Tempivo:clock out") to its input, records for SECONDS,
   then prints "rate RATE", "late FRAME" for each cycle it ran a whole period
   or more after its frames' time (the server was held off), "xrun FRAME" for
   each xrun the server reported (a client missed its cycle), "moved FRAME"
   where the server's frames fell behind for good, and one line per
   event:
       FRAME BYTE MONOTONIC_MS
   FRAME counts the server's frames (64 bits), BYTE is the event's first byte
   in hex, and MONOTONIC_MS the frame's time on CLOCK_MONOTONIC: the frames'
   time is the line through the earliest of the cycles' wake-ups over the whole
   recording (a cycle may wake late, never early), JACK's clock then moved
   onto CLOCK_MONOTONIC by the two clocks' closest reading. */
#include <jack/jack.h>
#include <jack/midiport.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

enum { MaxEvents = 1 << 16, MaxCycles = 1 << 20 };

static jack_client_t* client;
static jack_port_t* in;
static uint64_t eventFrames[MaxEvents];
static unsigned char eventBytes[MaxEvents];
static atomic_int events;
static uint64_t cycleFrames[MaxCycles];
static jack_time_t cycleWoke[MaxCycles];
static jack_time_t cycleRan[MaxCycles];
static atomic_int cycles;
static atomic_int recording;
static uint64_t xrunFrames[1024];
static atomic_int xruns;
static uint32_t lastFrame;
static uint64_t frames64;
static int started;

static int process(jack_nframes_t frames, void* arg)
{
    (void)arg;
    jack_nframes_t start = 0;
    jack_time_t woke = 0, next = 0;
    float period = 0;
    if (jack_get_cycle_times(client, &start, &woke, &next, &period) != 0)
        return 0;
    frames64 += started ? (uint32_t)(start - lastFrame) : 0;
    lastFrame = start;
    started = 1;
    if (!atomic_load(&recording))
        return 0;
    const int c = atomic_load(&cycles);
    if (c < MaxCycles) {
        cycleFrames[c] = frames64;
        cycleWoke[c] = woke;
        cycleRan[c] = jack_get_time();
        atomic_store(&cycles, c + 1);
    }
    void* buf = jack_port_get_buffer(in, frames);
    const uint32_t count = jack_midi_get_event_count(buf);
    for (uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        const int e = atomic_load(&events);
        if (e >= MaxEvents || jack_midi_event_get(&event, buf, i) != 0 || event.size == 0)
            continue;
        eventFrames[e] = frames64 + event.time;
        eventBytes[e] = event.buffer[0];
        atomic_store(&events, e + 1);
    }
    return 0;
}

/* The server's own xruns (a client missed its cycle), on the notification
   thread: the frame then, give or take the thread's delay. */
static int xrun(void* arg)
{
    (void)arg;
    const int x = atomic_load(&xruns);
    if (x < 1024 && atomic_load(&recording)) {
        xrunFrames[x] = frames64 + (uint32_t)(jack_frame_time(client) - lastFrame);
        atomic_store(&xruns, x + 1);
    }
    return 0;
}

static double monotonicUs(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec * 1e6 + (double)ts.tv_nsec / 1e3;
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: midirecv PORT SECONDS\n");
        return 2;
    }
    client = jack_client_open("midirecv", JackNoStartServer, NULL);
    if (client == NULL) {
        fprintf(stderr, "midirecv: no JACK server\n");
        return 1;
    }
    const double rate = jack_get_sample_rate(client);
    in = jack_port_register(client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client, process, NULL);
    jack_set_xrun_callback(client, xrun, NULL);
    if (in == NULL || jack_activate(client) != 0) {
        fprintf(stderr, "midirecv: cannot activate\n");
        return 1;
    }
    if (jack_connect(client, argv[1], jack_port_name(in)) != 0) {
        fprintf(stderr, "midirecv: cannot connect %s\n", argv[1]);
        jack_client_close(client);
        return 1;
    }
    atomic_store(&recording, 1);
    printf("recording\n");
    fflush(stdout);
    usleep((useconds_t)(atof(argv[2]) * 1e6));
    atomic_store(&recording, 0);
    usleep(100000);
    /* JACK's clock on CLOCK_MONOTONIC: the reading between the tightest pair. */
    double closest = 1e9, monotonicMinusJack = 0;
    for (int i = 0; i < 20; ++i) {
        const double before = (double)jack_get_time();
        const double mono = monotonicUs();
        const double after = (double)jack_get_time();
        if (after - before < closest) {
            closest = after - before;
            monotonicMinusJack = mono - (before + after) / 2;
        }
    }
    const int c = atomic_load(&cycles);
    double offset = 1e300; /* JACK us at frame 0 */
    for (int i = 0; i < c; ++i) {
        const double o = (double)cycleWoke[i] - (double)cycleFrames[i] * 1e6 / rate;
        if (o < offset)
            offset = o;
    }
    printf("rate %.0f\n", rate);
    /* The cycles this receiver ran a whole period or more after their frames'
       time: the server was held off (its own xrun), and JACK may then tell a
       cycle's events with the next cycle's frames. */
    const double periodUs = 1e6 * (double)jack_get_buffer_size(client) / rate;
    for (int i = 0; i < c; ++i)
        if ((double)cycleRan[i] - (offset + (double)cycleFrames[i] * 1e6 / rate) >= periodUs)
            printf("late %llu\n", (unsigned long long)cycleFrames[i]);
    for (int i = 0; i < atomic_load(&xruns); ++i)
        printf("xrun %llu\n", (unsigned long long)xrunFrames[i]);
    /* Where the server's frames moved later (a stall it did not make up),
       found by the rule Tempivo's own frame clock follows: every cycle of 32
       in a row woke more than 3 ms after the earliest kept so far. A sender
       that follows the move places its events that much earlier in frames. */
    double kept = 1e300, movedMin = 1e300;
    int movedRun = 0;
    for (int i = 0; i < c; ++i) {
        const double o = (double)cycleWoke[i] - (double)cycleFrames[i] * 1e6 / rate;
        if (o - kept > 3000) {
            movedMin = movedRun == 0 || o < movedMin ? o : movedMin;
            if (++movedRun == 32) {
                printf("moved %llu\n", (unsigned long long)cycleFrames[i - 31]);
                kept = movedMin;
                movedRun = 0;
            }
        } else {
            movedRun = 0;
            if (o < kept)
                kept = o;
        }
    }
    const int e = atomic_load(&events);
    for (int i = 0; i < e; ++i) {
        const double us = offset + (double)eventFrames[i] * 1e6 / rate + monotonicMinusJack;
        printf("%llu %02X %.4f\n", (unsigned long long)eventFrames[i], eventBytes[i], us / 1e3);
    }
    fflush(stdout);
    /* JACK's library has been seen to hang in jack_client_close now and then:
       everything is printed, and the alarm ends the program should it hang. */
    alarm(5);
    jack_client_close(client);
    return 0;
}
