/*
 * Serves the page's small shell requests: the library folder, opening things on the desktop,
 * lookup availability and sync state. Each command takes what it needs from its context and
 * returns an error reply as soon as that fails. A link from the page passes two steps before the
 * desktop gets it: check_outside_link admits it by its scheme, then without_mail_attachments drops
 * the attachment fields of a mail link.
 */
#include "app/shell/shell_commands.hpp"

#include "app/desktop/open_with_desktop.hpp"
#include "app/dispatch/with_library.hpp"
#include "core/base/percent_encoding.hpp"
#include "core/base/unicode.hpp"

#ifndef LEKTA_VERSION
#define LEKTA_VERSION "1.6.0"
#endif

namespace lekta::app {

std::expected<void, std::string> check_outside_link(const std::string& url) {
    const std::string lower = unicode_lower(url);
    for (const char* scheme : {"https://", "http://", "mailto:"})
        if (lower.starts_with(scheme)) return {};
    return std::unexpected("Lekta does not open links like " + url);
}

std::string without_mail_attachments(const std::string& url) {
    if (!unicode_lower(url).starts_with("mailto:")) return url;
    const auto question = url.find('?');
    if (question == std::string::npos) return url;
    // A field's name as a mail program reads it: escapes decoded, blanks around it dropped.
    const auto field_name = [](std::string_view field) {
        // Without an equals sign the position is npos and the whole field is the name. Decoding
        // comes before the comparison, so %61ttach counts as attach.
        const auto equals = field.find('=');
        const std::string name = percent_decode_lenient(field.substr(0, equals));
        return ascii_lower(trim_white_space(name));
    };
    // For mailto:x?attach=/f&subject=hi the first field is dropped and the separator stays ?, so
    // the result is mailto:x?subject=hi. Kept fields are copied undecoded and in order, empty ones
    // included; when every field is dropped, the ? goes too.
    std::string kept = url.substr(0, question);
    char separator = '?';
    std::string_view rest = std::string_view(url).substr(question + 1);
    while (true) {
        const auto amp = rest.find('&');
        const auto field = rest.substr(0, amp);
        const auto name = field_name(field);
        if (name != "attach" && name != "attachment") {
            kept += separator;
            kept += field;
            separator = '&';
        }
        // Tested after the field is handled, so that the last one, which has no & behind it, is
        // not lost.
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    return kept;
}

namespace {

CommandReply library_info(const CommandContext& context) {
    auto state = context.app_state();
    if (!state) return error_reply(state.error());
    auto folder = with_library(**state, context.sync.get(), [](Library& library) -> CoreResult<std::string> {
        // A library without a folder answers an empty text. Linux paths need not be valid UTF-8,
        // which JSON texts must be, hence lossy_utf8.
        return library.folder ? lossy_utf8(library.folder->native()) : std::string();
    });
    return reply_with(folder, [](JsonWriter& out, const std::string& text) {
        out.begin_object().key("folder").string(text).key("version").string(LEKTA_VERSION).end_object();
    });
}

CommandReply show_library_folder(const CommandContext& context) {
    auto state = context.app_state();
    if (!state) return error_reply(state.error());
    auto opened = with_library(**state, context.sync.get(), [](Library& library) -> std::expected<void, std::string> {
        return open_with_desktop(library.folder ? library.folder->native() : std::string("."));
    });
    return reply_null_or_error(opened);
}

CommandReply open_link(const CommandContext& context) {
    auto url = context.args.text("url");
    if (!url) return error_reply(url.error());
    if (auto checked = check_outside_link(*url); !checked) return error_reply(checked.error());
    return reply_null_or_error(open_with_desktop(without_mail_attachments(*url)));
}

CommandReply metadata_sources_status(const CommandContext& context) {
    auto state = context.app_state();
    if (!state) return error_reply(state.error());
    const auto& source = (*state)->metadata_source;
    JsonWriter out;
    out.begin_object().key("available").boolean(source.available()).key("message");
    if (source.available()) out.null();
    else out.string(source.unavailable_reason);
    out.end_object();
    return json_reply(out.take());
}

CommandReply sync_status(const CommandContext& context) {
    auto sync = context.sync_state();
    if (!sync) return error_reply(sync.error());
    return json_reply(sync_status_json(current_sync_status(**sync)));
}

CommandReply sync_now(const CommandContext& context) {
    auto sync = context.sync_state();
    if (!sync) return error_reply(sync.error());
    (*sync)->wake();
    // The reply carries no outcome of the sync; the page has to ask sync_status for its state.
    return null_reply();
}

}  // namespace

void register_shell_commands(CommandTable& table) {
    // The three commands that call with_library or open_with_desktop run on the pool; the other
    // three call neither.
    table.add("library_info", RunsOn::Pool, library_info);
    table.add("show_library_folder", RunsOn::Pool, show_library_folder);
    table.add("open_link", RunsOn::Pool, open_link);
    table.add("metadata_sources_status", RunsOn::Spot, metadata_sources_status);
    table.add("sync_status", RunsOn::Spot, sync_status);
    table.add("sync_now", RunsOn::Spot, sync_now);
}

}  // namespace lekta::app
