// Who draws an overlay's picture: the streaming thread or a drawing thread.
#include "painter.h"

#include <pthread.h>

#include <exception>

namespace scrivel_gst {

Painter::~Painter() { close(); }

int32_t Painter::open(GstObject *owner) {
    close();
    return picture_.open(owner);
}

// Leaves the painter as if newly made, apart from the counters, so open() can follow. The
// streaming thread must not be in submit() or collect() meanwhile.
void Painter::close() {
    if (thread_started_) {
        {
            // Setting quit_ under the mutex keeps the drawing thread from missing it between
            // testing its condition and going to sleep.
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        try {
            thread_.join();
        } catch (const std::exception &) {
            thread_.detach();  // cannot happen for a joinable thread of this object
        }
        thread_started_ = false;
    }
    busy_ = quit_ = prepared_ = false;
    waiting_.reset();
    have_finished_ = finished_output_ = false;
    finished_flag_ = false;
    finished_outcome_ = Outcome();
    shown_ = Output();
    next_ = Output();
    finished_ = Output();
    // The picture is closed after the join, because a draw in progress still uses its context.
    picture_.close();
}

// Started at the first large draw and then kept until close().
bool Painter::start_thread() {
    if (thread_started_) return true;
    try {
        thread_ = std::thread([this] {
            pthread_setname_np(pthread_self(), "scrivel-draw");
            run();
        });
    } catch (const std::exception &) {
        return false;  // no thread: the streaming thread draws
    }
    thread_started_ = true;
    return true;
}

// While the drawing thread is busy, this just replaces the waiting request. Otherwise it prepares
// the picture here and either draws it at once or hands it over already prepared. An exception
// clears what is shown and is reported as out of memory.
Outcome Painter::submit(const Request &request) noexcept {
    Outcome outcome;
    try {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (busy_) {
                waiting_ = request;
                return outcome;
            }
            // What the drawing thread finished is older than this request.
            take_finished_locked(&outcome);
        }
        Outcome now;
        const Picture::Step step = picture_.prepare(request, &now);
        // start_thread() comes last, so small pictures start no thread, and if it fails the next
        // branch draws here. 1024 x 1024 pixels are still drawn here; one row more is handed over.
        if (step == Picture::Step::Draw && picture_.pixels() > kInlinePixels && start_thread()) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // From here until busy_ is false again, picture_ and next_ belong to the drawing
                // thread.
                busy_ = true;
                prepared_ = true;
            }
            wake_.notify_one();
        } else if (step == Picture::Step::Draw) {
            picture_.draw(&next_, &now);
            // Swapping rather than copying keeps the old pixel storage for the next draw.
            std::swap(shown_, next_);
            renders_++;
        } else if (step == Picture::Step::Clear) {
            shown_.clear();
            now.changed = true;
        }
        outcome.follow(std::move(now));
    } catch (const std::exception &) {
        shown_.clear();
        outcome.changed = true;
        outcome.out_of_memory = true;
    }
    return outcome;
}

bool Painter::collect(Outcome *outcome) noexcept {
    // The flag spares frames the mutex when nothing is finished.
    if (!finished_flag_.load(std::memory_order_acquire)) return false;
    try {
        std::lock_guard<std::mutex> lock(mutex_);
        return take_finished_locked(outcome);
    } catch (const std::exception &) {
        return false;
    }
}

// The caller holds the mutex. The swap leaves the picture shown before in finished_, whose storage
// is used again.
bool Painter::take_finished_locked(Outcome *outcome) {
    if (!have_finished_) return false;
    if (finished_output_) std::swap(shown_, finished_);
    outcome->follow(std::move(finished_outcome_));
    if (finished_output_) outcome->changed = true;
    finished_outcome_ = Outcome();
    have_finished_ = finished_output_ = false;
    finished_flag_.store(false, std::memory_order_relaxed);
    return true;
}

// The caller holds the mutex. A result not collected yet is merged: a newer output replaces the
// older one, a Nothing step keeps it, and font errors add up.
void Painter::publish_locked(Picture::Step step, Outcome outcome) {
    if (step == Picture::Step::Draw) {
        std::swap(finished_, next_);
        finished_output_ = true;
    } else if (step == Picture::Step::Clear) {
        finished_.clear();
        finished_output_ = true;
    }
    finished_outcome_.follow(std::move(outcome));
    have_finished_ = true;
    finished_flag_.store(true, std::memory_order_release);
    // Counted after the flag: whoever sees the count sees the flag.
    if (step == Picture::Step::Draw) renders_++;
}

// The drawing thread: draws the prepared picture, then each newest request
// that came meanwhile, publishing every result, until told to quit.
void Painter::run() {
    try {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return busy_ || quit_; });
            if (quit_) return;
            std::optional<Request> request;
            // A prepared draw goes first; a request that came since stays in waiting_ for the next
            // round.
            if (!prepared_) request.swap(waiting_);
            const bool prepared = prepared_;
            prepared_ = false;
            if (!prepared && !request) {
                busy_ = false;
                continue;
            }
            // Drawing without the lock lets submit() and collect() go on without waiting for it.
            lock.unlock();
            Outcome outcome;
            Picture::Step step = Picture::Step::Draw;
            try {
                if (request) step = picture_.prepare(*request, &outcome);
                if (step == Picture::Step::Draw) picture_.draw(&next_, &outcome);
            } catch (const std::exception &) {
                step = Picture::Step::Clear;
                outcome.out_of_memory = true;
            }
            lock.lock();
            publish_locked(step, std::move(outcome));
            // With a request waiting, busy_ stays true, so the next wait returns at once and the
            // picture is not given back in between.
            if (!waiting_) busy_ = false;
        }
    } catch (const std::exception &) {
        // Only the lock itself could throw here; nothing is left to do.
    }
}

}  // namespace scrivel_gst
