// SPDX-License-Identifier: GPL-3.0-or-later
/* Records a PulseAudio source (the null sink's monitor) and prints when each
 * click arrived, on CLOCK_MONOTONIC: "<ms> <frame>" per click. Samples are
 * timed by the record stream's raw timing reports (asked for every 100 ms):
 * the newest frame the server had written was captured source_usec before the
 * report; a least-squares line through the reports times every frame.
 * With OUT, every sample is also written to OUT (float, mono, 48 kHz, raw) and
 * the first line printed is "# <ms> <frame> <ns per frame>": frame <frame> was
 * captured at <ms>, and the line through the reports times every other one.
 * Usage: clickrec SOURCE SECONDS [OUT] */
#include <math.h>
#include <pulse/pulseaudio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define RATE 48000
#define MAX_REPORTS 16384 /* ten per second: 27 minutes */
#define MAX_CLICKS 4096

static double mono_ns(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e9 + t.tv_nsec;
}

static double wall_ns(void)
{
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return t.tv_sec * 1e9 + t.tv_nsec;
}

static pa_mainloop* loop;
static pa_stream* stream;
static double report_frame[MAX_REPORTS], report_ns[MAX_REPORTS], source_us_sum;
static int reports;
static long long frames;
static long long clicks[MAX_CLICKS];
static int nclicks;
static float previous;
static long long quiet_until;
static FILE* out;

static void on_timing(pa_stream* s, void* unused)
{
    (void)unused;
    const pa_timing_info* i = pa_stream_get_timing_info(s);
    if (i == NULL || i->write_index_corrupt || reports == MAX_REPORTS)
        return;
    const double stamp = i->timestamp.tv_sec * 1e9 + i->timestamp.tv_usec * 1e3;
    report_frame[reports] = (double)(i->write_index / sizeof(float));
    report_ns[reports] = stamp - (wall_ns() - mono_ns()) - i->source_usec * 1e3;
    source_us_sum += i->source_usec;
    ++reports;
}

static void on_read(pa_stream* s, size_t bytes, void* unused)
{
    (void)unused;
    const void* data;
    while (pa_stream_readable_size(s) > 0) {
        if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0)
            return;
        const float* in = data;
        if (out != NULL && data != NULL)
            fwrite(data, 1, bytes, out);
        else if (out != NULL)
            for (size_t n = 0; n < bytes / sizeof(float); ++n)
                fwrite(&(float){0}, sizeof(float), 1, out);
        for (size_t n = 0; data != NULL && n < bytes / sizeof(float); ++n, ++frames) {
            if (frames >= quiet_until && in[n] - previous > 0.25f && nclicks < MAX_CLICKS) {
                clicks[nclicks++] = frames;
                quiet_until = frames + RATE / 20;
            }
            previous = in[n];
        }
        if (data == NULL)
            frames += (long long)(bytes / sizeof(float));
        pa_stream_drop(s);
    }
}

static void on_tick(pa_mainloop_api* api, pa_time_event* e, const struct timeval* tv, void* u)
{
    (void)u;
    (void)tv;
    if (stream != NULL && pa_stream_get_state(stream) == PA_STREAM_READY) {
        pa_operation* o = pa_stream_update_timing_info(stream, NULL, NULL);
        if (o != NULL)
            pa_operation_unref(o);
    }
    struct timeval next;
    api->time_restart(e, pa_timeval_add(pa_gettimeofday(&next), 100000));
}

static void on_context(pa_context* c, void* source)
{
    if (pa_context_get_state(c) != PA_CONTEXT_READY)
        return;
    const pa_sample_spec format = {PA_SAMPLE_FLOAT32NE, RATE, 1};
    stream = pa_stream_new(c, "clickrec", &format, NULL);
    pa_stream_set_read_callback(stream, on_read, NULL);
    pa_stream_set_latency_update_callback(stream, on_timing, NULL);
    pa_buffer_attr attr = {(uint32_t)-1, (uint32_t)-1, (uint32_t)-1, (uint32_t)-1,
                           (uint32_t)pa_usec_to_bytes(10000, &format)};
    pa_stream_connect_record(stream, source, &attr,
                             PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
}

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: clickrec SOURCE SECONDS [OUT]\n");
        return 2;
    }
    if (argc == 4 && (out = fopen(argv[3], "wb")) == NULL) {
        perror(argv[3]);
        return 1;
    }
    loop = pa_mainloop_new();
    pa_mainloop_api* api = pa_mainloop_get_api(loop);
    pa_context* context = pa_context_new(api, "clickrec");
    pa_context_set_state_callback(context, on_context, argv[1]);
    if (pa_context_connect(context, NULL, PA_CONTEXT_NOAUTOSPAWN, NULL) < 0)
        return 1;
    struct timeval tv;
    api->time_new(api, pa_timeval_add(pa_gettimeofday(&tv), 100000), on_tick, NULL);
    const double end = mono_ns() + atof(argv[2]) * 1e9;
    while (mono_ns() < end)
        if (pa_mainloop_iterate(loop, 1, NULL) < 0)
            break;
    if (out != NULL)
        fclose(out);
    if (reports < 2)
        return 1;
    double sf = 0, st = 0, sff = 0, sft = 0;
    for (int i = 0; i < reports; ++i) {
        sf += report_frame[i];
        st += report_ns[i];
    }
    const double mf = sf / reports, mt = st / reports;
    for (int i = 0; i < reports; ++i) {
        sff += (report_frame[i] - mf) * (report_frame[i] - mf);
        sft += (report_frame[i] - mf) * (report_ns[i] - mt);
    }
    const double slope = sft / sff;
    fprintf(stderr,
            "clickrec: %d reports, source latency %.3f ms, %.1f ppm against CLOCK_MONOTONIC\n",
            reports, source_us_sum / reports / 1e3, (slope / (1e9 / RATE) - 1) * 1e6);
    if (out != NULL)
        printf("# %.6f %.1f %.6f\n", mt / 1e6, mf, slope);
    for (int i = 0; i < nclicks; ++i)
        printf("%.3f %lld\n", (mt + (clicks[i] - mf) * slope) / 1e6, clicks[i]);
    return 0;
}
