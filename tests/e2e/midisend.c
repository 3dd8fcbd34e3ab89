/* SPDX-License-Identifier: GPL-3.0-or-later */
/* A JACK MIDI sender for the tests, its events placed on exact frames.

   midisend PORT taps COUNT INTERVAL_MS   note-ons, INTERVAL_MS apart
   midisend PORT pedal COUNT INTERVAL_MS  controller 64 at 127 then 0, as a foot switch
   midisend PORT flood SECONDS            every cycle a SysEx of 200 bytes, stray data
                                          bytes and 10,000 clocks a second
   midisend PORT clock BPM SECONDS        MIDI clock: Start, 24 clocks a beat (the first
                                          on the frame right after Start's), the clocks from
                                          the fifth beat on half a beat later (a jump of the
                                          beat), Stop after SECONDS

   Connects its output to PORT (as "Tempivo:tap in"), starts its events 300 ms
   after that and ends after the last. Prints the frame of each tap. */
#include <jack/jack.h>
#include <jack/midiport.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static jack_client_t* client;
static jack_port_t* out;
static enum { Taps, Pedal, Flood, Clock } mode;
static long count;
static double interval; /* frames */
static double rate;
static atomic_long start = -1; /* frame of the first event, set once connected */
static uint64_t pos;           /* the server's frame at this cycle's start */
static atomic_int done;

static void put(void* buf, jack_nframes_t at, const unsigned char* bytes, size_t n)
{
    unsigned char* room = jack_midi_event_reserve(buf, at, n);
    if (room != NULL)
        memcpy(room, bytes, n);
}

static int process(jack_nframes_t frames, void* arg)
{
    (void)arg;
    /* The server's own count, not one of ours: a cycle this client misses
       (a busy machine) must not move the later events. */
    pos = jack_last_frame_time(client);
    void* buf = jack_port_get_buffer(out, frames);
    jack_midi_clear_buffer(buf);
    const long first = atomic_load(&start);
    if (first >= 0 && !atomic_load(&done)) {
        if (mode == Clock) {
            /* interval: frames between clocks; count: the clocks in SECONDS */
            const long first_clock = (long)((pos > (uint64_t)first ? (double)(pos - (uint64_t)first) : 0.0) / interval);
            if (pos <= (uint64_t)first && (uint64_t)first < pos + frames) {
                const unsigned char start_byte = 0xFA;
                put(buf, (jack_nframes_t)((uint64_t)first - pos), &start_byte, 1);
            }
            for (long i = first_clock > 13 ? first_clock - 13 : 0; i < count; ++i) {
                const double at = (double)first + 1.0 + (double)(i >= 96 ? i + 12 : i) * interval;
                if (at >= (double)(pos + frames))
                    break;
                if (at >= (double)pos) {
                    const unsigned char clock = 0xF8;
                    put(buf, (jack_nframes_t)(at - (double)pos), &clock, 1);
                }
            }
            const double end = (double)first + 2.0 + (double)(count + 12) * interval;
            if (end >= (double)pos && end < (double)(pos + frames)) {
                const unsigned char stop_byte = 0xFC;
                put(buf, (jack_nframes_t)(end - (double)pos), &stop_byte, 1);
                atomic_store(&done, 1);
            }
        } else if (mode == Flood) {
            static unsigned char sysex[200];
            sysex[0] = 0xF0;
            for (size_t i = 1; i + 1 < sizeof sysex; ++i)
                sysex[i] = (unsigned char)(i & 0x7F);
            sysex[sizeof sysex - 1] = 0xF7;
            put(buf, 0, sysex, sizeof sysex);
            const unsigned char stray[] = {0x3C, 0x64, 0x3C, 0x64};
            put(buf, 0, stray, sizeof stray);
            const unsigned char clock = 0xF8;
            const double every = rate / 10000.0;
            for (double f = (double)(pos % 5); f < frames; f += every)
                put(buf, (jack_nframes_t)f, &clock, 1);
            if ((double)(pos - (uint64_t)first) > (double)count * rate)
                atomic_store(&done, 1);
        } else {
            for (long i = 0; i < count; ++i) {
                const double at = (double)first + (double)i * interval;
                if (at >= (double)pos && at < (double)(pos + frames)) {
                    const jack_nframes_t offset = (jack_nframes_t)(at - (double)pos);
                    if (mode == Taps) {
                        const unsigned char on[] = {0x90, 60, 100};
                        put(buf, offset, on, sizeof on);
                    } else {
                        const unsigned char press[] = {0xB0, 64, 127}, lift[] = {0xB0, 64, 0};
                        put(buf, offset, press, sizeof press);
                        put(buf, offset + 1 < frames ? offset + 1 : offset, lift, sizeof lift);
                    }
                }
            }
            if ((double)pos > (double)first + (double)(count - 1) * interval + frames)
                atomic_store(&done, 1);
        }
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: midisend PORT taps|pedal COUNT INTERVAL_MS | PORT flood SECONDS - | "
                        "PORT clock BPM SECONDS\n");
        return 2;
    }
    mode = strcmp(argv[2], "taps") == 0    ? Taps
           : strcmp(argv[2], "pedal") == 0 ? Pedal
           : strcmp(argv[2], "clock") == 0 ? Clock
                                           : Flood;
    count = atol(argv[3]);
    client = jack_client_open("midisend", JackNoStartServer, NULL);
    if (client == NULL) {
        fprintf(stderr, "midisend: no JACK server\n");
        return 1;
    }
    rate = jack_get_sample_rate(client);
    interval = atof(argv[4]) * rate / 1000.0;
    if (mode == Clock) {
        interval = rate * 60.0 / atof(argv[3]) / 24.0;
        count = (long)(atof(argv[4]) * rate / interval);
    }
    out = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client, process, NULL);
    if (out == NULL || jack_activate(client) != 0) {
        fprintf(stderr, "midisend: cannot activate\n");
        return 1;
    }
    if (jack_connect(client, jack_port_name(out), argv[1]) != 0) {
        fprintf(stderr, "midisend: cannot connect to %s\n", argv[1]);
        jack_client_close(client);
        return 1;
    }
    /* A clock starts a second later: time for a receiver to connect to us too. */
    atomic_store(&start, (long)(jack_frame_time(client) + (mode == Clock ? 1.0 : 0.3) * rate));
    while (!atomic_load(&done))
        usleep(10000);
    usleep(100000);
    jack_client_close(client);
    return 0;
}
