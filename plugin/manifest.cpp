#include "plugin/manifest.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <toml++/toml.h>

#include "core/base/json_writer.hpp"
#include "core/base/unicode.hpp"

namespace lekta::plugin {

namespace {

std::string place(const toml::source_region& region) {
    return " at line " + std::to_string(region.begin.line) + " column " + std::to_string(region.begin.column);
}

// How a value that does not fit is named in messages: integer `5`, string "x", ...
std::string describe(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::string: return "string \"" + node.value<std::string>().value_or("") + "\"";
        case toml::node_type::integer: return "integer `" + std::to_string(*node.value<std::int64_t>()) + "`";
        case toml::node_type::floating_point:
            return "floating point `" + json_float_text(*node.value<double>()) + "`";
        case toml::node_type::boolean: return std::string("boolean `") + (*node.value<bool>() ? "true" : "false") + "`";
        case toml::node_type::array: return "sequence";
        case toml::node_type::table: return "map";
        case toml::node_type::date:
        case toml::node_type::time:
        case toml::node_type::date_time: return "datetime";
        case toml::node_type::none: break;
    }
    return "value";
}

PluginError wrong_type(std::string_view key, const toml::node& node, std::string_view expected) {
    return PluginError::manifest("invalid type: " + describe(node) + ", expected " + std::string(expected) +
                                 " for key `" + std::string(key) + "`" + place(node.source()));
}

PluginResult<std::string> read_string(std::string_view key, const toml::node& node) {
    if (auto text = node.value_exact<std::string>()) return *text;
    return std::unexpected(wrong_type(key, node, "a string"));
}

PluginResult<std::vector<std::string>> read_strings(std::string_view key, const toml::node& node) {
    const toml::array* array = node.as_array();
    if (!array) return std::unexpected(wrong_type(key, node, "a sequence"));
    std::vector<std::string> texts;
    for (const toml::node& element : *array) {
        auto text = read_string(key, element);
        if (!text) return std::unexpected(text.error());
        texts.push_back(std::move(*text));
    }
    return texts;
}

PluginError unknown_variant(const std::string& value, std::string_view expected, const toml::node& node) {
    return PluginError::manifest("unknown variant `" + value + "`, expected " + std::string(expected) +
                                 place(node.source()));
}

// The top-level entries in the order they stand in the document.
std::vector<std::pair<const toml::key*, const toml::node*>> in_document_order(const toml::table& table) {
    std::vector<std::pair<const toml::key*, const toml::node*>> entries;
    for (const auto& [key, node] : table) entries.emplace_back(&key, &node);
    std::ranges::sort(entries, [](const auto& a, const auto& b) {
        const auto& x = a.first->source().begin;
        const auto& y = b.first->source().begin;
        return x.line != y.line ? x.line < y.line : x.column < y.column;
    });
    return entries;
}

}  // namespace

PluginResult<PluginManifest> parse_plugin_manifest(std::string_view toml_text) {
    toml::table document;
    try {
        document = toml::parse(toml_text);
    } catch (const toml::parse_error& error) {
        return std::unexpected(PluginError::manifest(std::string(error.description()) + place(error.source())));
    }

    PluginManifest manifest;
    bool has_id = false, has_name = false, has_version = false, has_runtime = false, has_entry = false;
    for (const auto& [key_ptr, node_ptr] : in_document_order(document)) {
        const std::string_view key = key_ptr->str();
        const toml::node& node = *node_ptr;
        PluginResult<void> step;
        auto take_string = [&](std::string& into, bool& seen) {
            auto text = read_string(key, node);
            if (!text) return step = std::unexpected(text.error()), void();
            into = std::move(*text);
            seen = true;
        };
        auto take_optional = [&](std::optional<std::string>& into) {
            auto text = read_string(key, node);
            if (!text) return step = std::unexpected(text.error()), void();
            into = std::move(*text);
        };
        if (key == "id") {
            take_string(manifest.id, has_id);
        } else if (key == "name") {
            take_string(manifest.name, has_name);
        } else if (key == "version") {
            take_string(manifest.version, has_version);
        } else if (key == "author") {
            take_optional(manifest.author);
        } else if (key == "description") {
            take_optional(manifest.description);
        } else if (key == "entry") {
            take_string(manifest.entry, has_entry);
        } else if (key == "runtime") {
            auto text = read_string(key, node);
            if (!text) return std::unexpected(text.error());
            auto runtime = runtime_from_value(*text);
            if (!runtime) return std::unexpected(unknown_variant(*text, "`wasm` or `subprocess`", node));
            manifest.runtime = *runtime;
            has_runtime = true;
        } else if (key == "capabilities") {
            auto texts = read_strings(key, node);
            if (!texts) return std::unexpected(texts.error());
            const toml::array& elements = *node.as_array();
            for (std::size_t i = 0; i < texts->size(); ++i) {
                auto capability = capability_from_value((*texts)[i]);
                if (!capability) {
                    return std::unexpected(unknown_variant((*texts)[i], "one of " + std::string(capability_value_list()),
                                                           *elements.get(i)));
                }
                manifest.capabilities.insert(*capability);
            }
        } else if (key == "network_allow") {
            auto texts = read_strings(key, node);
            if (!texts) return std::unexpected(texts.error());
            manifest.network_allow = std::move(*texts);
        }
        if (!step) return std::unexpected(step.error());
    }

    const std::pair<bool, std::string_view> required[] = {
        {has_id, "id"}, {has_name, "name"}, {has_version, "version"}, {has_runtime, "runtime"}, {has_entry, "entry"}};
    for (const auto& [seen, key] : required) {
        if (!seen) return std::unexpected(PluginError::manifest("missing field `" + std::string(key) + "`"));
    }
    return manifest;
}

PluginResult<PluginManifest> read_plugin_manifest(const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / kManifestFileName;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(PluginError::io(errno));
    std::string text;
    char buffer[8192];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            const int saved = errno;
            ::close(fd);
            return std::unexpected(PluginError::io(saved));
        }
    }
    ::close(fd);
    if (!is_valid_utf8(text)) {
        return std::unexpected(PluginError::io(CoreError::io_message("stream did not contain valid UTF-8")));
    }
    return parse_plugin_manifest(text);
}

}  // namespace lekta::plugin
