// Who draws an overlay's picture: the streaming thread itself when the
// picture is small, a thread of the element's own when it is large, so
// that an expensive (but allowed) overlay does not hold frames back. While
// that thread draws, frames show the picture drawn before; requests that
// come meanwhile wait, and only the newest of them is drawn next.
//
// The picture (its library context) belongs to the streaming thread while
// the drawing thread is idle and to the drawing thread while it works:
// never to both.
#ifndef SCRIVEL_GST_PAINTER_H
#define SCRIVEL_GST_PAINTER_H

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "picture.h"

namespace scrivel_gst {

class Painter {
public:
    // Pictures of up to this many pixels are drawn by the streaming thread:
    // a few milliseconds at most.
    static constexpr uint64_t kInlinePixels = uint64_t(1) << 20;

    Painter() = default;
    ~Painter();
    Painter(const Painter &) = delete;
    Painter &operator=(const Painter &) = delete;

    // Opens the picture; returns scrivel_init's code.
    int32_t open(GstObject *owner);
    // Waits for a draw in progress, ends the drawing thread and closes the
    // picture.
    void close();

    // A new request, from the streaming thread. The outcome tells whether
    // shown() changed now; a draw handed to the drawing thread (or a
    // request that waits for it) comes back through collect().
    Outcome submit(const Request &request) noexcept;
    // From the streaming thread, on every frame: takes what the drawing
    // thread finished since the last call (outcome->changed: shown()
    // changed). False when there was nothing.
    bool collect(Outcome *outcome) noexcept;

    // The picture frames show now; the streaming thread's.
    const Output &shown() const { return shown_; }

    uint64_t layouts() const { return picture_.layouts(); }
    // Pictures drawn; a draw of the drawing thread counts once collect()
    // can take it.
    uint64_t renders() const { return renders_; }

private:
    Picture picture_;
    Output shown_, next_;  // next_: what the picture's owner draws into

    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
    bool thread_started_ = false;
    // Under the mutex: the drawing thread owns the picture while busy_.
    bool busy_ = false, quit_ = false;
    bool prepared_ = false;           // the job is a prepared draw
    std::optional<Request> waiting_;  // the newest request that came while busy_
    Output finished_;                 // a finished draw not collected yet
    bool finished_output_ = false;    // whether finished_ holds a new output
    Outcome finished_outcome_;
    bool have_finished_ = false;
    std::atomic<bool> finished_flag_{false};  // have_finished_, read without the lock
    std::atomic<uint64_t> renders_{0};

    bool start_thread();
    void run();
    void publish_locked(Picture::Step step, Outcome outcome);
    bool take_finished_locked(Outcome *outcome);
};

}  // namespace scrivel_gst

#endif  // SCRIVEL_GST_PAINTER_H
