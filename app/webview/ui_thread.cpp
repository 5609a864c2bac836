#include "webview/ui_thread.hpp"

#include <glib.h>

#include <deque>
#include <mutex>

namespace lekta::webview {

namespace {

// One queue for the process, so replies and events keep their order whatever thread sent
// them. It is never destroyed: work may still be posted while the process exits.
class UiQueue {
public:
    void post(std::function<void()> work) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(work));
            if (scheduled_) return;
            scheduled_ = true;
        }
        // Like g_main_context_invoke, but never runs the work on a thread that merely managed
        // to acquire the context while the UI thread was not yet running it.
        GMainContext* context = g_main_context_default();
        if (g_main_context_is_owner(context)) {
            drain(this);
            return;
        }
        GSource* source = g_idle_source_new();
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        g_source_set_callback(source, &UiQueue::drain, this, nullptr);
        g_source_attach(source, context);
        g_source_unref(source);
    }

private:
    static gboolean drain(gpointer data) {
        auto* self = static_cast<UiQueue*>(data);
        for (;;) {
            std::function<void()> work;
            {
                std::lock_guard lock(self->mutex_);
                if (self->queue_.empty()) {
                    self->scheduled_ = false;
                    return G_SOURCE_REMOVE;
                }
                work = std::move(self->queue_.front());
                self->queue_.pop_front();
            }
            work();
        }
    }

    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
    bool scheduled_ = false;
};

UiQueue& queue() {
    static auto* instance = new UiQueue;
    return *instance;
}

}  // namespace

void post_to_ui(std::function<void()> work) { queue().post(std::move(work)); }

}  // namespace lekta::webview
