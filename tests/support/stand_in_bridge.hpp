#pragma once

// A stand-in calibre bridge: a shell plugin in PLUGINS/calibre-bridge that answers each hook
// with a canned reply and records what it was given. Its folder holds:
//   identify.json, cover.json   the reply printed for metadata.identify and cover.download
//   hold                        while this file exists, metadata.identify does not answer
//   last-request                the request bytes of the latest call
//   last-folder                 the folder it ran in (symbolic links resolved)
//   last-env                    LEKTA_PLUGIN_DATA and LEKTA_CALIBRE_DEBUG, one a line

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "run_tool.hpp"

namespace lekta::testing {

class StandInBridge {
public:
    explicit StandInBridge(std::filesystem::path plugins) : folder_(std::move(plugins) / "calibre-bridge") {
        std::filesystem::create_directories(folder_);
        write_whole_file(folder_ / "lekta-plugin.toml",
                         "id = \"calibre-bridge\"\nname = \"Stand-in bridge\"\nversion = \"1\"\n"
                         "runtime = \"subprocess\"\nentry = \"run\"\n"
                         "capabilities = [\"metadata-read\", \"cover-fetch\"]\n");
        write_whole_file(folder_ / "run",
                         "#!/bin/sh\n"
                         "request=$(cat)\n"
                         "printf '%s' \"$request\" > last-request\n"
                         "pwd -P > last-folder\n"
                         "printf '%s\\n%s\\n' \"$LEKTA_PLUGIN_DATA\" \"$LEKTA_CALIBRE_DEBUG\" > last-env\n"
                         "case \"$request\" in\n"
                         "  *'\"hook\":\"metadata.identify\"'*)\n"
                         "    while [ -f hold ]; do sleep 0.05; done\n"
                         "    cat identify.json ;;\n"
                         "  *) cat cover.json ;;\n"
                         "esac\n");
        ::chmod((folder_ / "run").c_str(), 0755);
        reply_identify(R"({"ok":true,"data":{"candidates":[]}})");
        reply_cover(R"({"ok":true,"data":{"cover":null}})");
    }

    void reply_identify(const std::string& output) const { write_whole_file(folder_ / "identify.json", output); }
    void reply_cover(const std::string& output) const { write_whole_file(folder_ / "cover.json", output); }
    void hold() const { write_whole_file(folder_ / "hold", ""); }
    void release() const { std::filesystem::remove(folder_ / "hold"); }

    std::string last(const char* name) const { return read_whole_file(folder_ / name); }
    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
};

}  // namespace lekta::testing
