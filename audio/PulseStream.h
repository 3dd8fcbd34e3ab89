// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ClickService.h"

#include <atomic>
#include <functional>
#include <pulse/pulseaudio.h>
#include <string>

// One playback stream on the sound server (PulseAudio, or PipeWire through
// pipewire-pulse), with a libpulse mainloop thread of its own, connected
// without ever making the caller wait for the server:
// - open() starts the connection and returns; a server that refuses, or has
//   not answered within 3 s, ends it in Failed, with the reason;
// - a stream that was open and lost its server (it was restarted, or the
//   stream was killed) is made again, one attempt a second, until it is back.
// The mainloop thread asks for real-time scheduling once it runs.
//
// Threads: open(), close() and wake() come from one controlling thread;
// status() from any. The client's calls run on the mainloop thread, with the
// mainloop's lock held, which open() and close() take only briefly.
class PulseStream {
public:
    using State = ClickService::State;
    using Status = ClickService::Status;

    // What the stream's user does with it, on the mainloop thread.
    class Client {
    public:
        // A new stream is ready: its frames count from 0.
        virtual void started(pa_stream* stream) = 0;
        virtual void writable(pa_stream* stream, size_t bytes) = 0;
        virtual void timingUpdated(pa_stream* stream) = 0;
        // After wake(), while a stream is ready.
        virtual void woken(pa_stream* stream) = 0;

    protected:
        ~Client() = default;
    };

    struct Settings {
        const char* name;      // of the stream, as the server's mixer shows it
        const char* thread;    // name of the mainloop thread
        const char* errorHead; // the failure's message begins with this
        pa_sample_spec format;
        pa_buffer_attr buffer;
        pa_stream_flags_t flags;
        int realtimePriority;
    };

    PulseStream(Client& client, const Settings& settings);
    ~PulseStream();
    PulseStream(const PulseStream&) = delete;
    PulseStream& operator=(const PulseStream&) = delete;

    // Throws std::runtime_error only when no thread can be started.
    void open(std::function<void()> changed);
    void close();
    Status status() const;
    // The client's woken() runs soon on the mainloop thread; no lock is taken here.
    void wake() noexcept;

private:
    static void contextChanged(pa_context* context, void* self);
    static void streamChanged(pa_stream* stream, void* self);
    static void writeRequested(pa_stream* stream, size_t bytes, void* self);
    static void timingReported(pa_stream* stream, void* self);
    static void wakeRead(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* self);
    static void timerExpired(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);
    void connect();
    void startStream();
    void disconnect();
    void lose(const std::string& reason);
    void timeUp();
    void setState(State state);
    void armTimer(pa_usec_t fromNow);

    Client& client_;
    const Settings settings_;
    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_mainloop_api* api_ = nullptr;
    int wakeFd_ = -1;
    std::function<void()> changed_;
    std::atomic<State> state_{State::Closed};
    std::string error_; // written before state_ becomes Failed, read after

    // The mainloop thread's own once it runs.
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    pa_time_event* timer_ = nullptr;
    bool wasOpen_ = false; // a stream was ready since open()
};
