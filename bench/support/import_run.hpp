#pragma once

// What the import benchmarks share: a scratch folder, an empty library managed by a
// dispatcher, and one command run through it to its answer.

#include <stdlib.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>

#include "app/dispatch/dispatcher.hpp"
#include "core/db/library.hpp"

namespace lekta::bench {

// A fresh folder in the system's temporary folder, removed with everything in it.
struct ScratchFolder {
    std::filesystem::path path;
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lekta-import-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// An empty library in a scratch folder, managed by the dispatcher; the library goes with it.
struct EmptyLibrary {
    std::unique_ptr<ScratchFolder> folder = std::make_unique<ScratchFolder>();
    std::shared_ptr<app::AppState> state = std::make_shared<app::AppState>();

    explicit EmptyLibrary(app::Dispatcher& dispatcher) {
        std::filesystem::create_directories(folder->path / "books");
        std::filesystem::create_directories(folder->path / "covers");
        auto library = open_library(folder->path);
        if (!library) throw std::runtime_error(library.error().message);
        state->library_handle = std::move(*library);
        dispatcher.manage(state);
        dispatcher.manage(std::make_shared<app::Sync>());
    }
};

// Times `work` once per benchmark run, each time on a new empty library; making and removing
// the library is not timed.
template <typename Work>
void time_in_empty_library(benchmark::State& state, app::Dispatcher& dispatcher, Work&& work) {
    for (auto _ : state) {
        state.PauseTiming();
        auto library = std::make_unique<EmptyLibrary>(dispatcher);
        state.ResumeTiming();
        work();
        state.PauseTiming();
        library.reset();
        state.ResumeTiming();
    }
}

// Runs the command and gives its JSON answer; an error answer throws with its text.
inline std::string dispatch_json(app::Dispatcher& dispatcher, const std::string& name, const std::string& args) {
    std::promise<app::CommandReply> answer;
    dispatcher.run(name, args, [&](app::CommandReply reply) { answer.set_value(std::move(reply)); });
    const app::CommandReply reply = answer.get_future().get();
    const auto* json = std::get_if<webview::JsonReply>(&reply);
    if (!json) throw std::runtime_error(name + " " + args + ": " + std::get<webview::ErrorReply>(reply).text);
    return json->json;
}

}  // namespace lekta::bench
