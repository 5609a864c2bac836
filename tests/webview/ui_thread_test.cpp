#include <gtest/gtest.h>
#include <glib.h>

#include <thread>
#include <vector>

#include "webview/ui_thread.hpp"

namespace lekta::webview {
namespace {

// Work posted from several threads runs on the thread that runs the main loop, each
// thread's work in the order that thread posted it.
TEST(PostToUi, RunsOnTheLoopThreadInPostingOrder) {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    const std::thread::id ui = std::this_thread::get_id();
    constexpr int threads = 4, per_thread = 200;
    std::vector<std::vector<int>> seen(threads);
    int done = 0;
    bool all_on_ui = true;

    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i) {
                post_to_ui([&, t, i] {
                    all_on_ui = all_on_ui && std::this_thread::get_id() == ui;
                    seen[t].push_back(i);
                    if (++done == threads * per_thread) g_main_loop_quit(loop);
                });
            }
        });
    }
    g_main_loop_run(loop);
    for (auto& worker : workers) worker.join();
    g_main_loop_unref(loop);

    EXPECT_TRUE(all_on_ui);
    for (int t = 0; t < threads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(per_thread));
        for (int i = 0; i < per_thread; ++i) EXPECT_EQ(seen[t][i], i);
    }
}

// Work posted on the loop thread while earlier work is queued waits its turn.
TEST(PostToUi, KeepsOrderWhenTheLoopThreadPostsToo) {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::vector<std::string> order;
    std::thread([&] {
        post_to_ui([&] {
            order.push_back("first");
            post_to_ui([&] {
                order.push_back("third");
                g_main_loop_quit(loop);
            });
        });
        post_to_ui([&] { order.push_back("second"); });
    }).join();
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "third"}));
}

}  // namespace
}  // namespace lekta::webview
