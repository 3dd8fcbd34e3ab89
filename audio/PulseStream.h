// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <pulse/pulseaudio.h>
#include <string>

// One playback stream, or one record stream (Settings::recordFrom), on the
// sound server (PulseAudio, or PipeWire through pipewire-pulse), with a
// libpulse mainloop thread of its own, connected without ever making the
// caller wait for the server:
// - open() starts the connection and returns; a server that refuses (unless
//   the settings say to try again meanwhile), or has not answered within the
//   settings' wait, ends it in Failed, with the reason;
// - a stream that was open and lost its server (it was restarted, or the
//   stream was killed) is made again, one attempt a second, until it is back;
// - a record stream from the default output's monitor or the default input
//   is made again on the new default when the server's default changes.
// The mainloop thread asks for real-time scheduling once it runs.
//
// The stream knows its user only through Client, whose calls never call
// back into it: they work on the pa_stream they are given.
//
// Threads: open(), close(), restart() and wake() come from one controlling
// thread; status() from any. The client's calls run on the mainloop thread,
// with the mainloop's lock held, which open(), close() and restart() take only
// briefly.
class PulseStream {
public:
    enum class State {
        Closed,
        Opening,      // the first connection is being made
        Open,         // a stream is ready on the server
        Reconnecting, // the server went away after the stream was open; trying again
        Failed,       // the first connection was refused or not answered (error says why)
    };
    struct Status {
        State state = State::Closed;
        std::string error; // while Failed: the settings' errorHead and the reason
    };

    // What the stream's user does with it, on the mainloop thread.
    class Client {
    public:
        // A new stream is ready: its frames count from 0.
        virtual void started(pa_stream* stream) = 0;
        // The server asks for `bytes`. False when the client has nothing for
        // it yet and wants to be asked again shortly (with what is writable).
        virtual bool writable(pa_stream* stream, size_t bytes) = 0;
        virtual void timingUpdated(pa_stream* stream) = 0;
        // After wake(), while a stream is ready; false as for writable().
        virtual bool woken(pa_stream* stream) = 0;
        // A record stream has sound to be read (pa_stream_peek, pa_stream_drop).
        virtual void readable(pa_stream*, size_t) {}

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
        int realtimePriority; // 0: the thread keeps its scheduling
        // How long the first connection may take; while it runs, a server
        // that refuses is tried again (one that restarts comes back within a
        // second or two) when `retryRefused` says so.
        pa_usec_t answerUs = 3 * PA_USEC_PER_SEC;
        bool retryRefused = false;
        const pa_channel_map* channels = nullptr; // the server's default for the count if none
        // A record stream from this source ("@DEFAULT_MONITOR@", "@DEFAULT_SOURCE@")
        // instead of a playback stream: the client's readable() gets its sound.
        // It follows a change of the default (sink or source) it names.
        const char* recordFrom = nullptr;
    };

    // One timing report of the server, as "frame `frame` is heard at `ns`"
    // (CLOCK_MONOTONIC), from the server's own figures rather than libpulse's
    // interpolation between them; nothing when the report is unsure (its round
    // trip was slow). `sinkLatencyNs` gets the sink's configured latency.
    struct Heard {
        int64_t frame;
        int64_t ns;
    };
    static std::optional<Heard> heard(pa_stream* stream, size_t frameBytes,
                                      int64_t& sinkLatencyNs);
    // Asks the server for a timing report, at most one a tenth of a second
    // (`lastNs`: when it was last asked): libpulse's own updates thin out to
    // one every 1.5 s, and a card that runs 1000 ppm off then moves 1.5 ms
    // between two.
    static void askForTiming(pa_stream* stream, int64_t& lastNs);

    PulseStream(Client& client, const Settings& settings);
    ~PulseStream();
    PulseStream(const PulseStream&) = delete;
    PulseStream& operator=(const PulseStream&) = delete;

    // Throws std::runtime_error only when no thread can be started.
    void open(std::function<void()> changed);
    void close();
    Status status() const;
    // The reason alone of a Failed state, and whether the server did not answer.
    std::string reason() const;
    bool timedOut() const;
    // Ends the stream at once (what the server holds is dropped) and, once
    // `between` has run, starts a new one: no client call runs in between, and
    // the new stream's started() comes after.
    void restart(const std::function<void()>& between);
    // The client's woken() runs soon on the mainloop thread; no lock is taken here.
    void wake() noexcept;

private:
    static void contextChanged(pa_context* context, void* self);
    static void streamChanged(pa_stream* stream, void* self);
    static void writeRequested(pa_stream* stream, size_t bytes, void* self);
    static void readRequested(pa_stream* stream, size_t bytes, void* self);
    static void timingReported(pa_stream* stream, void* self);
    static void wakeRead(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* self);
    static void serverChanged(pa_context* context, pa_subscription_event_type_t event,
                              uint32_t index, void* self);
    static void serverTold(pa_context* context, const pa_server_info* info, void* self);
    static void timerExpired(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);
    static void retryExpired(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);
    void askForWrite(pa_stream* stream, size_t bytes);
    void watchDefault();
    void askServer();
    void endStream();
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
    std::string reason_;
    bool timedOut_ = false;

    // The mainloop thread's own once it runs.
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    pa_time_event* timer_ = nullptr;
    pa_time_event* retry_ = nullptr; // asks the client again for what it did not write
    pa_usec_t openingUntil_ = 0;     // wall clock of the first connection's end
    bool wasOpen_ = false;           // a stream was ready since open()
    std::string default_;            // the default device the record stream follows, once told
};
