/*
 * Makes the three file requests to the account server: which files it lacks, one upload, one
 * download. Each builds a ServerCall, sends it with call_server and turns the outcome into a
 * result or an error text. A judged answer passes through forgetting, while a failure to get any
 * answer is returned directly. A download is written piece by piece through DownloadTarget, and a
 * file left incomplete is deleted. The bytes are not compared with the SHA-256 here; for covers,
 * store_cover in the transfer step does that.
 */
#include "app/sync/file_transport.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "app/account/account_session.hpp"
#include "app/account/server_messages.hpp"
#include "app/account/server_requests.hpp"
#include "core/base/byte_streams.hpp"
#include "core/base/file_descriptor.hpp"
#include "core/base/json_writer.hpp"
#include "core/library/book_loading.hpp"

namespace lekta::app {

namespace {

constexpr std::string_view kMissingPath = "/v1/files/missing";

// Only a SHA-256 ever goes into a file's request path.
std::expected<std::string, std::string> file_path(const std::string& sha256) {
    if (!is_lower_hex_digest(sha256)) return std::unexpected("not a file's SHA-256: the request was not sent");
    return "/v1/files/" + sha256;
}

// Hands the result on unchanged in kind, after the stored session is dropped if the refusal says
// the login has ended, so the functions that judge an answer need not deal with sessions.
template <typename T>
std::expected<T, std::string> forgetting(const AccountAccess& access, std::expected<T, std::string> result) {
    return forget_session_if_logged_out(std::move(result), access.forget_session);
}

// The file a download writes, created when the answer turns out to be the file.
class DownloadTarget {
public:
    explicit DownloadTarget(std::filesystem::path path) : path_(std::move(path)) {}

    // Creates the file on first use; a failure is kept apart from failed writes.
    std::expected<void, std::string> write(std::string_view piece) {
        if (auto opened = open(); !opened) return opened;
        if (auto written = write_all(file_.get(), piece); !written) return std::unexpected(written.error().message);
        return {};
    }
    std::expected<void, std::string> open() {
        if (file_.is_open()) return {};
        // A failed creation is remembered, so later pieces get the same text without another
        // attempt.
        if (create_error_) return std::unexpected(*create_error_);
        // O_TRUNC empties a file already at this path, so new pieces are not mixed with leftovers
        // of an earlier download.
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) {
            create_error_ = os_error_text(errno);
            return std::unexpected(*create_error_);
        }
        file_ = FileDescriptor(fd);
        // True also when the file was there before and got emptied, so discard deletes that one as
        // well.
        created_ = true;
        return {};
    }
    const std::optional<std::string>& create_error() const { return create_error_; }
    // Closes the file; a late write error of the close is the system's text.
    std::expected<void, std::string> close() {
        // A target that was never opened closes with success and leaves no file, which is why an
        // empty body needs open() first.
        if (file_.is_open() && file_.close() != 0) return std::unexpected(os_error_text(errno));
        return {};
    }
    // Closes and deletes the file when this download made it.
    void discard() {
        // Errors of the removal are dropped, because the caller already has the failure it will
        // report.
        file_.reset();
        std::error_code ignored;
        if (created_) std::filesystem::remove(path_, ignored);
    }

private:
    std::filesystem::path path_;
    FileDescriptor file_;
    std::optional<std::string> create_error_;
    bool created_ = false;
};

}  // namespace

std::expected<Missing, std::string> parse_missing(const ServerAnswer& answer, ServerKind kind) {
    if (answer.status != 200) return std::unexpected(refusal_message(refusal_code(answer), kind));
    JsonReadOptions options;
    // Repeated names are let through by the reader because only "missing" matters:
    // {"a":1,"a":2,"missing":[]} gives an empty list, while a second "missing" is refused in the
    // loop, which for that reason does not stop at the first match.
    options.refuse_duplicate_keys = false;
    auto value = read_json(answer.readable_text(), options);
    if (!value) return std::unexpected(nonsense_answer_message(value.error().message, kind));
    if (!value->is_object()) return std::unexpected(nonsense_answer_message("the answer is not an object", kind));
    const JsonValue* list = nullptr;
    for (const JsonMember& member : value->members) {
        if (member.name != "missing") continue;
        if (list) return std::unexpected(nonsense_answer_message("\"missing\" is given twice", kind));
        list = &member.value;
    }
    if (!list) return std::unexpected(nonsense_answer_message("\"missing\" is not there", kind));
    if (!list->is_array()) return std::unexpected(nonsense_answer_message("\"missing\" is not a list", kind));
    Missing missing;
    for (const JsonValue& element : list->elements) {
        if (!element.is_string()) return std::unexpected(nonsense_answer_message("\"missing\" holds a non-text", kind));
        // Kept as given, without a check that it is a SHA-256: upload_one only looks up the hashes
        // it asked about, so an extra text changes nothing there.
        missing.missing.push_back(element.string);
    }
    return missing;
}

std::expected<Missing, std::string> ask_missing(const AccountAccess& access, const std::string& session,
                                                std::span<const std::string> sha256s) {
    JsonWriter body;
    // For the hashes a and b the body is {"files":["a","b"]}.
    body.begin_object().key("files").string_array(sha256s).end_object();
    ServerCall call;
    call.method = HttpMethod::Post;
    call.path = kMissingPath;
    call.session = session;
    call.json_body = body.take();
    auto answer = call_server(access.base_url, call, access.kind);
    if (!answer) return std::unexpected(std::move(answer.error()));
    return forgetting(access, parse_missing(*answer, access.kind));
}

std::expected<void, std::string> upload_file(const AccountAccess& access, const std::string& session,
                                             const std::string& sha256, const std::filesystem::path& file) {
    auto path = file_path(sha256);
    if (!path) return std::unexpected(std::move(path.error()));
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(os_error_text(errno));
    // Owns the descriptor until the function returns, so it is still open while call_server uses
    // the raw fd in call.upload, and it is closed on every return below.
    const FileDescriptor opened(fd);
    struct stat st {};
    // The size is taken from the open descriptor, not the path, so it belongs to the very file
    // being sent even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0) return std::unexpected(os_error_text(errno));
    ServerCall call;
    call.method = HttpMethod::Put;
    call.path = std::move(*path);
    call.session = session;
    call.upload = {fd, static_cast<std::uint64_t>(st.st_size)};
    call.limit = RequestLimit::Transfer;
    auto answer = call_server(access.base_url, call, access.kind);
    if (!answer) return std::unexpected(std::move(answer.error()));
    auto judged = forgetting(access, check_answer(*answer, access.kind));
    if (!judged) return std::unexpected(std::move(judged.error()));
    return {};
}

std::expected<void, std::string> download_file(const AccountAccess& access, const std::string& session,
                                               const std::string& sha256, const std::filesystem::path& destination) {
    auto path = file_path(sha256);
    if (!path) return std::unexpected(std::move(path.error()));
    DownloadTarget target(destination);
    ServerCall call;
    call.path = std::move(*path);
    call.session = session;
    call.limit = RequestLimit::Transfer;
    call.body_limit = kAccountFileLimit;
    // The sink refers to target, which is declared before call and so outlives it.
    call.ok_body_sink = [&target](std::string_view piece) { return target.write(piece); };
    auto answer = call_server(access.base_url, call, access.kind);
    if (!answer) {
        // Pieces may have been written before the request failed, so a partial file is removed.
        target.discard();
        return std::unexpected(std::move(answer.error()));
    }
    if (answer->status != 200) {
        // Never a success: check_answer refuses every status but 200.
        auto refused = forgetting(access, check_answer(*answer, access.kind));
        return std::unexpected(refused ? std::string() : std::move(refused.error()));
    }
    // Looked at before the body state: a file that could not be created is a local problem and
    // gets the system's text, without the server wording used further down. Nothing was created,
    // so there is nothing to discard.
    if (target.create_error()) return std::unexpected(*target.create_error());
    std::expected<void, std::string> copied;
    switch (answer->body_state) {
        case ServerAnswer::Body::TooLong:
            copied = std::unexpected("the file is larger than 95 MB");
            break;
        case ServerAnswer::Body::BrokenOff: copied = std::unexpected(answer->broken_reason); break;
        case ServerAnswer::Body::Complete:
            // An empty body still makes a file.
            copied = target.open();
            // A close can report a write that failed late, so its result decides too; a failure
            // here deletes the file just as a body that broke off does.
            if (copied) copied = target.close();
            break;
    }
    if (!copied) {
        target.discard();
        return std::unexpected(unreachable_io_message(copied.error(), access.kind));
    }
    return {};
}

}  // namespace lekta::app
