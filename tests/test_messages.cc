// The message callback extension: messages reach the installed function with
// their priority, text and user data, from any thread; removing it sends
// them to syslog again.
#include <gtest/gtest.h>
#include <stdarg.h>
#include <syslog.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dazurivedi.h"

namespace {

struct Received {
    int priority;
    std::string text;
    void *user_data;
};

std::mutex received_mutex;
std::vector<Received> received;
std::atomic<int> syslog_calls{0};

void record(int priority, const char *text, void *user_data) {
    std::lock_guard<std::mutex> lock(received_mutex);
    received.push_back({priority, text, user_data});
}

// A message the library logs in every build: a context for an unknown format.
void log_one_message() {
    scrivel_t *ctx = nullptr;
    ASSERT_EQ(scrivel_init(&ctx, 3), SCRIVEL_ERR_FORMAT);
}

const std::string kFormatMessage = "dazurivedi: Pixel format with index 3 not supported in scrivel_init\n";

class MessageCallback : public ::testing::Test {
protected:
    void SetUp() override {
        received.clear();
        syslog_calls = 0;
    }
    void TearDown() override { scrivel_set_message_callback(nullptr, nullptr); }
};

}  // namespace

// The library's messages go through vsyslog; this definition takes them in
// this program, so that the fallback to syslog can be seen.
extern "C" void vsyslog(int, const char *, va_list) { syslog_calls++; }

TEST_F(MessageCallback, ReceivesPriorityTextAndUserData) {
    int tag = 0;
    scrivel_set_message_callback(record, &tag);
    log_one_message();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].priority, LOG_ERR);
    EXPECT_EQ(received[0].text, kFormatMessage);
    EXPECT_EQ(received[0].user_data, &tag);
    EXPECT_EQ(syslog_calls, 0);
}

TEST_F(MessageCallback, ReplacingAndRemovingIt) {
    int first = 1, second = 2;
    scrivel_set_message_callback(record, &first);
    scrivel_set_message_callback(record, &second);
    log_one_message();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].user_data, &second);

    scrivel_set_message_callback(nullptr, &first);
    log_one_message();
    EXPECT_EQ(received.size(), 1u);
    EXPECT_EQ(syslog_calls, 1);
}

TEST_F(MessageCallback, MessagesFromManyThreadsAtOnce) {
    int tag = 0;
    scrivel_set_message_callback(record, &tag);
    constexpr int kThreads = 8, kMessages = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([] {
            for (int i = 0; i < kMessages; i++) log_one_message();
        });
    for (std::thread &t : threads) t.join();
    ASSERT_EQ(received.size(), size_t(kThreads * kMessages));
    for (const Received &r : received) {
        EXPECT_EQ(r.text, kFormatMessage);
        EXPECT_EQ(r.user_data, &tag);
    }
    EXPECT_EQ(syslog_calls, 0);
}

// Callbacks replaced while other threads log: every message reaches a
// callback together with that callback's own user data.
std::atomic<int> mismatches{0}, delivered{0};
int tag_a = 0, tag_b = 0;
void expect_a(int, const char *, void *user_data) {
    delivered++;
    if (user_data != &tag_a) mismatches++;
}
void expect_b(int, const char *, void *user_data) {
    delivered++;
    if (user_data != &tag_b) mismatches++;
}

TEST_F(MessageCallback, ReplacedWhileOtherThreadsLog) {
    constexpr int kThreads = 4, kMessages = 200;
    scrivel_set_message_callback(expect_a, &tag_a);
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        for (int i = 0; !done; i++) {
            if (i % 2)
                scrivel_set_message_callback(expect_a, &tag_a);
            else
                scrivel_set_message_callback(expect_b, &tag_b);
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([] {
            for (int i = 0; i < kMessages; i++) log_one_message();
        });
    for (std::thread &t : threads) t.join();
    done = true;
    swapper.join();
    EXPECT_EQ(delivered, kThreads * kMessages);
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(syslog_calls, 0);
}

namespace {

// A character no installed font has: each context names it once.
const char kNoFont[] = "\xF0\x91\xBC\x80";  // U+11F00, Kawi
const std::string kNoFontMessage = "dazurivedi: No font has the character U+11F00";

void lay_out_unknown_character(scrivel_t *ctx) {
    scrivel_shape_t *shape = nullptr;
    scrivel_shape_create(ctx, &shape);
    scrivel_shape_set_text(shape, kNoFont);
    EXPECT_EQ(scrivel_shape_update(shape), SCRIVEL_OK);
    scrivel_shape_destroy(shape);
}

size_t count_for(void *user_data) {
    size_t n = 0;
    for (const Received &r : received) n += r.user_data == user_data && r.text == kNoFontMessage;
    return n;
}

}  // namespace

// A context's own callback takes the messages of calls on it, in whatever
// thread, and only those: the process-wide callback keeps every other
// context's, and gets them back when the context's is removed.
TEST_F(MessageCallback, AContextsOwnCallbackTakesOnlyItsMessages) {
    int process_wide = 0, own = 0;
    scrivel_set_message_callback(record, &process_wide);
    scrivel_t *mine = nullptr, *other = nullptr;
    ASSERT_EQ(scrivel_init(&mine, SCRIVEL_FORMAT_ARGB32), SCRIVEL_OK);
    ASSERT_EQ(scrivel_init(&other, SCRIVEL_FORMAT_ARGB32), SCRIVEL_OK);
    scrivel_set_context_message_callback(mine, record, &own);

    std::thread elsewhere([&] { lay_out_unknown_character(mine); });
    lay_out_unknown_character(other);
    elsewhere.join();
    EXPECT_EQ(count_for(&own), 1u);
    EXPECT_EQ(count_for(&process_wide), 1u);

    // Removed: the next context to name the character reports process-wide.
    scrivel_set_context_message_callback(mine, nullptr, &own);
    EXPECT_EQ(scrivel_set_font_file(mine, 12, nullptr), SCRIVEL_OK);  // names it again
    lay_out_unknown_character(mine);
    EXPECT_EQ(count_for(&own), 1u);
    EXPECT_EQ(count_for(&process_wide), 2u);
    EXPECT_EQ(syslog_calls, 0);
    scrivel_destroy(mine);
    scrivel_destroy(other);
}
