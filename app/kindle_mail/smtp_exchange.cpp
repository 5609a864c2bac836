#include "app/kindle_mail/smtp_exchange.hpp"

#include <cstring>
#include <memory>

namespace lekta::app {

namespace {

// The server's replies as they arrive (libcurl hands every reply line to the header
// function). Only replies are kept, never what was sent: that holds the credentials.
struct Replies {
    int last_code = 0;
    std::string last_text;
    std::string pending_text;     // the lines so far of a reply of several lines
    bool login_accepted = false;  // a 235 reply came
    int after_login = 0;          // replies that came after it
};

std::size_t on_reply_line(char* data, std::size_t size, std::size_t count, void* user) {
    auto* replies = static_cast<Replies*>(user);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.size() < 3) return size * count;
    int code = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        if (line[i] < '0' || line[i] > '9') return size * count;
        code = code * 10 + (line[i] - '0');
    }
    const std::string_view text = line.size() > 4 ? line.substr(4) : std::string_view();
    if (!replies->pending_text.empty() && !text.empty()) replies->pending_text += ' ';
    replies->pending_text += text;
    if (line.size() > 3 && line[3] == '-') return size * count;  // more lines follow
    // The answer to QUIT, which libcurl sends when it closes the connection after a failure,
    // is not the reply that failed.
    if (code == 221) {
        replies->pending_text.clear();
        return size * count;
    }
    if (replies->login_accepted) ++replies->after_login;
    replies->last_code = code;
    replies->last_text = std::move(replies->pending_text);
    replies->pending_text.clear();
    if (code == 235) replies->login_accepted = true;
    return size * count;
}

std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// Called once the connection is made and the login is over, before the mail or the command
// goes out: libcurl skips the login when the server offers none, so go on only after a 235.
int require_login(void* user, char*, char*, int, int) {
    return static_cast<Replies*>(user)->login_accepted ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

constexpr std::string_view kNoLoginText = "the server did not log the user in";

// The watch over one exchange. The handle points at it only while it lives: libcurl still reads
// the reply to QUIT when the transport goes.
class Exchange {
public:
    explicit Exchange(CURL* easy) : easy_(easy) {
        curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, on_reply_line);
        curl_easy_setopt(easy_, CURLOPT_HEADERDATA, &replies);
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, discard);
        curl_easy_setopt(easy_, CURLOPT_PREREQFUNCTION, require_login);
        curl_easy_setopt(easy_, CURLOPT_PREREQDATA, &replies);
        curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_buffer);
    }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;
    ~Exchange() {
        curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, discard);
        curl_easy_setopt(easy_, CURLOPT_HEADERDATA, nullptr);
        curl_easy_setopt(easy_, CURLOPT_PREREQFUNCTION, nullptr);
        curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, nullptr);
    }

    Replies replies;
    char error_buffer[CURL_ERROR_SIZE] = {};

private:
    CURL* easy_;
};

SmtpFailure failure_of(CURLcode code, const Exchange& exchange) {
    if (code == CURLE_ABORTED_BY_CALLBACK && !exchange.replies.login_accepted) {
        return {.kind = SmtpFailureKind::internal, .reply_code = 0, .cause = std::string(kNoLoginText)};
    }
    return smtp_failure_of(code, exchange.replies.last_code, exchange.replies.last_text, exchange.error_buffer);
}

// The attachment's bytes, read by libcurl through its Base64 encoder straight from the caller's
// buffer.
struct Cursor {
    std::span<const char> bytes;
    std::size_t position = 0;
};

std::size_t read_attachment(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* cursor = static_cast<Cursor*>(user);
    const std::size_t n = std::min(size * count, cursor->bytes.size() - cursor->position);
    std::memcpy(buffer, cursor->bytes.data() + cursor->position, n);
    cursor->position += n;
    return n;
}

int seek_attachment(void* user, curl_off_t offset, int origin) {
    auto* cursor = static_cast<Cursor*>(user);
    if (origin != SEEK_SET || offset < 0 || static_cast<std::size_t>(offset) > cursor->bytes.size()) {
        return CURL_SEEKFUNC_CANTSEEK;
    }
    cursor->position = static_cast<std::size_t>(offset);
    return CURL_SEEKFUNC_OK;
}

struct MimeDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using SList = std::unique_ptr<curl_slist, ListDeleter>;

// Appends to the list; false when memory ran out.
bool append(SList& list, const std::string& text) {
    curl_slist* grown = curl_slist_append(list.get(), text.c_str());
    if (!grown) return false;
    static_cast<void>(list.release());
    list.reset(grown);
    return true;
}

SmtpFailure out_of_memory() {
    return {.kind = SmtpFailureKind::internal, .reply_code = 0, .cause = curl_easy_strerror(CURLE_OUT_OF_MEMORY)};
}

}  // namespace

std::expected<void, SmtpFailure> send_mail(SmtpTransport& transport, const MailMessage& mail) {
    CURL* easy = transport.handle();
    Exchange exchange(easy);

    SList recipients;
    for (const std::string& address : mail.recipients) {
        if (!append(recipients, "<" + address + ">")) return std::unexpected(out_of_memory());
    }
    SList headers;
    for (const std::string& header : mail.headers) {
        if (!append(headers, header)) return std::unexpected(out_of_memory());
    }
    SList part_headers;
    if (!append(part_headers, "Content-Disposition: " + mail.attachment.disposition)) {
        return std::unexpected(out_of_memory());
    }

    const std::unique_ptr<curl_mime, MimeDeleter> mime(curl_mime_init(easy));
    if (!mime) return std::unexpected(out_of_memory());
    Cursor cursor{.bytes = mail.attachment.bytes};
    curl_mimepart* text = curl_mime_addpart(mime.get());
    curl_mimepart* attachment = curl_mime_addpart(mime.get());
    if (!text || !attachment) return std::unexpected(out_of_memory());
    const CURLcode built[] = {
        curl_mime_data(text, kMailBodyText.data(), kMailBodyText.size()),
        curl_mime_type(text, "text/plain; charset=utf-8"),
        curl_mime_data_cb(attachment, static_cast<curl_off_t>(mail.attachment.bytes.size()), read_attachment,
                          seek_attachment, nullptr, &cursor),
        curl_mime_type(attachment, mail.attachment.content_type.c_str()),
        curl_mime_encoder(attachment, "base64"),
        curl_mime_headers(attachment, part_headers.get(), 1),
    };
    static_cast<void>(part_headers.release());  // the part owns it now
    for (const CURLcode code : built) {
        if (code != CURLE_OK) return std::unexpected(smtp_failure_of(code, 0, {}, {}));
    }

    const std::string reverse_path = "<" + mail.reverse_path + ">";
    curl_easy_setopt(easy, CURLOPT_MAIL_FROM, reverse_path.c_str());
    curl_easy_setopt(easy, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(easy, CURLOPT_MIMEPOST, mime.get());
    const CURLcode sent = curl_easy_perform(easy);
    // The lists and the MIME tree go before the handle: unhook them.
    curl_easy_setopt(easy, CURLOPT_MAIL_RCPT, nullptr);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(easy, CURLOPT_MIMEPOST, nullptr);
    if (sent != CURLE_OK) return std::unexpected(failure_of(sent, exchange));
    return {};
}

std::expected<void, SmtpFailure> test_login(SmtpTransport& transport) {
    CURL* easy = transport.handle();
    Exchange exchange(easy);
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "NOOP");
    const CURLcode answered = curl_easy_perform(easy);
    if (answered == CURLE_OK) return {};
    // The server answered the question after the login: whatever it said, the login worked.
    if (answered == CURLE_WEIRD_SERVER_REPLY && exchange.replies.login_accepted && exchange.replies.after_login > 0) {
        return {};
    }
    return std::unexpected(failure_of(answered, exchange));
}

}  // namespace lekta::app
