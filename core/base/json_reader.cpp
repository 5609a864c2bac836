/*
 * Parses JSON through nlohmann's SAX events into one of two trees: JsonValue nodes that remember
 * where they end in the text, or a plain nlohmann::json. Both builders keep a stack of open
 * containers, apply the same depth and duplicate rules, and stop the parser by returning false
 * from an event. The typed reader then takes values out of JsonValue nodes and uses their end
 * offsets to give its errors a line and column, so it must hold the same text the nodes were read
 * from. Conversions to nlohmann's sorted and ordered trees close the file.
 */
#include "core/base/json_reader.hpp"

#include "core/base/unicode.hpp"

#include <iterator>
#include <limits>
#include <unordered_set>

namespace lekta {

namespace {

// A character iterator that tells how far the parser has read, so SAX events get a place.
class CountingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIterator() = default;
    // Copies share the counter behind `furthest`, so progress is seen however the parser passes
    // its iterators around. A null `furthest` counts nothing, which suits an end iterator that is
    // only compared.
    CountingIterator(const char* at, const char** furthest) : at_(at), furthest_(furthest) {}

    reference operator*() const { return *at_; }
    CountingIterator& operator++() {
        ++at_;
        // Only ever moves forward, so an older copy that is advanced later cannot set the place
        // back.
        if (furthest_ && at_ > *furthest_) *furthest_ = at_;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator old = *this;
        ++*this;
        return old;
    }
    bool operator==(const CountingIterator& other) const { return at_ == other.at_; }
    bool operator!=(const CountingIterator& other) const { return at_ != other.at_; }

private:
    const char* at_ = nullptr;
    const char** furthest_ = nullptr;
};

// "[json.exception.parse_error.101] parse error at line 1, column 2: ..." without the tag.
std::string parse_error_text(const nlohmann::detail::exception& ex) {
    std::string message = ex.what();
    if (const auto tag_end = message.find("] "); !message.empty() && message.front() == '[' &&
                                                 tag_end != std::string::npos) {
        // The 2 covers "] " itself, so the message starts at "parse error at line ...".
        message.erase(0, tag_end + 2);
    }
    // The reader quotes the bytes it last read, which may end inside a character or not
    // be UTF-8 at all: messages always are.
    return lossy_utf8(message);
}

// Builds the JsonValue tree. Each event either places a finished value or opens or closes a
// container; `furthest` is read at that moment to learn how much text the parser has taken. After
// the parse, error_ is checked before root_ is used.
class DomBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
    DomBuilder(std::string_view text, const char** furthest, JsonReadOptions options)
        : text_(text), furthest_(furthest), options_(options) {}

    bool null() override { return add(JsonValue{}); }
    bool boolean(bool value) override {
        JsonValue v;
        v.type = JsonValue::Type::Boolean;
        v.boolean = value;
        return add(std::move(v));
    }
    bool number_integer(number_integer_t value) override {
        JsonValue v;
        // Set before add(), because place() fills in only an end that is still 0 and would
        // otherwise count the character after the number.
        v.end = number_end();
        // Whole numbers from 0 up are Unsigned whichever event brings them, so in this tree
        // Integer means negative and as_uint64 needs to look at one type only.
        if (value >= 0) {
            v.type = JsonValue::Type::Unsigned;
            v.unsigned_ = static_cast<std::uint64_t>(value);
        } else {
            v.type = JsonValue::Type::Integer;
            v.integer = value;
        }
        return add(std::move(v));
    }
    bool number_unsigned(number_unsigned_t value) override {
        JsonValue v;
        v.end = number_end();
        v.type = JsonValue::Type::Unsigned;
        v.unsigned_ = value;
        return add(std::move(v));
    }
    // Whole numbers too large for 64 bits also arrive here, as nlohmann falls back to a double:
    // 18446744073709551616 becomes a Float, not an Unsigned.
    bool number_float(number_float_t value, const string_t&) override {
        JsonValue v;
        v.end = number_end();
        v.type = JsonValue::Type::Float;
        v.floating = value;
        return add(std::move(v));
    }
    bool string(string_t& value) override {
        JsonValue v;
        v.type = JsonValue::Type::String;
        v.string = std::move(value);
        return add(std::move(v));
    }
    bool binary(binary_t&) override { return fail("binary values are not JSON"); }

    bool start_object(std::size_t) override { return open(JsonValue::Type::Object); }
    bool key(string_t& name) override {
        // A key can only follow an opened object, so the stack is not empty and its top is that
        // object.
        JsonValue& object = *stack_.back();
        // insert() copies the name, which leaves it whole for the message here and for the move
        // below. With the option off the sets stay empty.
        if (options_.refuse_duplicate_keys && !keys_.back().insert(name).second) {
            return fail("duplicate field `" + name + "`");
        }
        // The member is added with a Null value that place() overwrites at the next event. If
        // duplicates are allowed, each repetition stays in `members` as its own entry.
        object.members.push_back(JsonMember{std::move(name), JsonValue{}});
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(JsonValue::Type::Array); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        // An error already recorded is kept, since it names the earlier cause.
        if (!error_) error_ = JsonReadError{parse_error_text(ex)};
        return false;
    }

    std::optional<JsonReadError> error_;
    JsonValue root_;

private:
    // Bytes the parser has taken so far, which is the position just after the last character read.
    std::size_t offset() const { return static_cast<std::size_t>(*furthest_ - text_.data()); }

    bool fail(std::string what) {
        error_ = json_error_at(text_, offset(), what);
        return false;
    }

    // A number is only known to end once the parser has read the character after it.
    std::size_t number_end() const {
        // For "12," the parser has taken 3 bytes and the last is no digit, so the number ends at
        // 2. For "12" at the end of the text it has taken 2 and the last is a digit, so 2 stands.
        // JSON numbers always end in a digit, which makes this test enough.
        const std::size_t at = offset();
        if (at > 0 && !(text_[at - 1] >= '0' && text_[at - 1] <= '9')) return at - 1;
        return at;
    }

    // Stores the value where the open container expects it and returns its address there, which
    // open() needs. With nothing open, the value is the root.
    JsonValue* place(JsonValue value) {
        // 0 means "not set yet": a value takes at least one byte, so no real end is 0. For a
        // container this is only the place after its opening bracket, until close() corrects it.
        if (value.end == 0) value.end = offset();
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        JsonValue& parent = *stack_.back();
        if (parent.type == JsonValue::Type::Array) {
            parent.elements.push_back(std::move(value));
            return &parent.elements.back();
        }
        // The key event has just appended this member, so the last one is the one waiting for its
        // value.
        parent.members.back().value = std::move(value);
        return &parent.members.back().value;
    }

    bool add(JsonValue value) {
        place(std::move(value));
        return true;
    }

    bool open(JsonValue::Type type) {
        // Checked before the new container is added: with max_depth 2, "[[1]]" is read and the
        // third bracket of "[[[" is refused.
        if (stack_.size() >= options_.max_depth) return fail("nesting deeper than " + std::to_string(options_.max_depth));
        JsonValue v;
        v.type = type;
        // place() runs before the push, while the top of the stack is still the parent. The stack
        // must hold the address inside the tree, not that of the local `v`, or the children would
        // be lost.
        stack_.push_back(place(std::move(v)));
        // Arrays get a set too, though they never use it, so that keys_ and stack_ grow and shrink
        // together.
        keys_.emplace_back();
        return true;
    }

    bool close() {
        // The closing bracket has been read, so the end lies just after it. This must come before
        // the pop, which drops the pointer.
        stack_.back()->end = offset();
        stack_.pop_back();
        keys_.pop_back();
        return true;
    }

    std::string_view text_;
    const char** furthest_;
    JsonReadOptions options_;
    // Open containers; a parent's storage does not move while one of its children is open.
    std::vector<JsonValue*> stack_;
    // The names met so far, one set for each open container; the same name may occur again in a
    // nested or neighbouring object.
    std::vector<std::unordered_set<std::string>> keys_;
};

// Builds a nlohmann::json value directly, with the same depth and duplicate rules as DomBuilder.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit TreeBuilder(JsonReadOptions options) : options_(options) {}

    bool null() override { return add(nullptr); }
    bool boolean(bool value) override { return add(value); }
    bool number_integer(number_integer_t value) override {
        // Whole numbers that are not negative are held unsigned, as nlohmann's own parser does.
        if (value >= 0) return add(static_cast<number_unsigned_t>(value));
        // Only negative numbers get this far and stay signed.
        return add(value);
    }
    bool number_unsigned(number_unsigned_t value) override { return add(value); }
    bool number_float(number_float_t value, const string_t&) override { return add(value); }
    bool string(string_t& value) override { return add(std::move(value)); }
    bool binary(binary_t&) override { return fail("binary values are not JSON"); }

    bool start_object(std::size_t) override { return open(nlohmann::json::object()); }
    bool key(string_t& name) override {
        nlohmann::json& object = *stack_.back();
        // Asked before operator[], which would create the member and make every name look like a
        // duplicate.
        if (options_.refuse_duplicate_keys && object.contains(name)) return fail("duplicate field `" + name + "`");
        // A repeated member keeps its last value.
        key_ = &object[std::move(name)];
        *key_ = nullptr;
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(nlohmann::json::array()); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        if (!error_) error_ = JsonReadError{parse_error_text(ex)};
        return false;
    }

    std::optional<JsonReadError> error_;
    nlohmann::json root_;

private:
    // The message carries no line and column, unlike DomBuilder's, because this builder does not
    // follow the read position.
    bool fail(std::string what) {
        error_ = JsonReadError{std::move(what)};
        return false;
    }

    // Works as DomBuilder's place(), except that an object's value goes through key_, which the
    // key event has pointed at the new member.
    nlohmann::json* place(nlohmann::json value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        nlohmann::json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        *key_ = std::move(value);
        return key_;
    }

    bool add(nlohmann::json value) {
        place(std::move(value));
        return true;
    }

    bool open(nlohmann::json container) {
        if (stack_.size() >= options_.max_depth) return fail("nesting deeper than " + std::to_string(options_.max_depth));
        // As in DomBuilder, the container is placed in its parent first and only then becomes the
        // top of the stack.
        stack_.push_back(place(std::move(container)));
        return true;
    }

    bool close() {
        stack_.pop_back();
        return true;
    }

    JsonReadOptions options_;
    // Open containers; a parent's storage does not move while one of its children is open
    // (an array's last element is only ever the open child, an object's members stay put).
    std::vector<nlohmann::json*> stack_;
    // The slot for the value after the latest key. That value is placed at the very next event,
    // before a nested object's key can point this elsewhere.
    nlohmann::json* key_ = nullptr;
};

}  // namespace

std::optional<std::int64_t> JsonValue::as_int64() const {
    if (type == Type::Integer) return integer;
    // Compared as unsigned before the cast: 9223372036854775807 passes, 9223372036854775808 gives
    // nothing instead of turning negative.
    if (type == Type::Unsigned && unsigned_ <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(unsigned_);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> JsonValue::as_uint64() const {
    // An Integer is refused whatever it holds; the builder stores numbers from 0 up as Unsigned,
    // so only negative ones are lost.
    if (type == Type::Unsigned) return unsigned_;
    return std::nullopt;
}

std::optional<double> JsonValue::as_double() const {
    switch (type) {
        case Type::Integer: return static_cast<double>(integer);
        // Above 2^53 a double cannot hold every whole number: 9007199254740993 comes out as
        // 9007199254740992.
        case Type::Unsigned: return static_cast<double>(unsigned_);
        case Type::Float: return floating;
        default: return std::nullopt;
    }
}

const JsonValue* JsonValue::find(std::string_view name) const {
    // A linear search that returns the first member of that name. With repeated names this differs
    // from the nlohmann trees, which keep the last value. The pointer is into this value and lives
    // no longer than it.
    for (const auto& member : members) {
        if (member.name == name) return &member.value;
    }
    return nullptr;
}

std::string JsonValue::type_name() const {
    switch (type) {
        case Type::Null: return "null";
        case Type::Boolean: return "a boolean";
        case Type::Integer:
        case Type::Unsigned: return "an integer";
        case Type::Float: return "a number";
        case Type::String: return "a string";
        case Type::Array: return "an array";
        case Type::Object: return "an object";
    }
    return "a value";
}

std::string json_place(std::string_view text, std::size_t offset) {
    // An offset past the end is taken as the end, which keeps the loop inside the text.
    if (offset > text.size()) offset = text.size();
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return " at line " + std::to_string(line) + ", column " + std::to_string(offset - line_start + 1);
}

JsonReadError json_error_at(std::string_view text, std::size_t offset, std::string_view what) {
    return JsonReadError{std::string(what) + json_place(text, offset)};
}

std::expected<JsonValue, JsonReadError> read_json(std::string_view text, JsonReadOptions options) {
    // nlohmann's parser skips a byte-order mark without a word, so it has to be refused before
    // parsing.
    if (text.starts_with("\xEF\xBB\xBF")) {
        return std::unexpected(json_error_at(text, 0, "byte-order mark before the value"));
    }
    // Shared by the builder and the first iterator: the iterator moves it, the builder reads it.
    // It must outlive both.
    const char* furthest = text.data();
    DomBuilder builder(text, &furthest, options);
    CountingIterator first(text.data(), &furthest), last(text.data() + text.size(), nullptr);
    const bool ok = nlohmann::json::sax_parse(first, last, &builder);
    // A recorded error wins over the general message, which covers a parse that failed without
    // telling why.
    if (!ok || builder.error_) {
        if (builder.error_) return std::unexpected(std::move(*builder.error_));
        return std::unexpected(json_error_at(text, text.size(), "unreadable JSON"));
    }
    // root_ is a member, not a local, so without the move the whole tree would be copied.
    return std::move(builder.root_);
}

std::expected<nlohmann::json, JsonReadError> read_json_tree(std::string_view text, JsonReadOptions options) {
    if (text.starts_with("\xEF\xBB\xBF")) {
        return std::unexpected(json_error_at(text, 0, "byte-order mark before the value"));
    }
    TreeBuilder builder(options);
    // No CountingIterator here, as this builder records no places. Syntax errors still carry the
    // line and column nlohmann writes into its own message.
    const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
    if (!ok || builder.error_) {
        if (builder.error_) return std::unexpected(std::move(*builder.error_));
        return std::unexpected(json_error_at(text, text.size(), "unreadable JSON"));
    }
    return std::move(builder.root_);
}

JsonReadError JsonTypedReader::error(const JsonValue& at, std::string_view what) const {
    // The place is just after the value, not its start: in {"a":"x"} an error on "x" has end 8 and
    // reads "column 9".
    return json_error_at(text_, at.end, what);
}

JsonReadError JsonTypedReader::wrong_type(const JsonValue& value, std::string_view expected) const {
    return error(value, "invalid type: " + value.type_name() + ", expected " + std::string(expected));
}

JsonReadError JsonTypedReader::missing_field(const JsonValue& object, std::string_view name) const {
    // There is no member to point at, so the place is just after the object's closing brace.
    return error(object, "missing field `" + std::string(name) + "`");
}

JsonReadError JsonTypedReader::duplicate_field(const JsonValue& value, std::string_view name) const {
    // Worded as the builders word it, but placed after the repeated value, while DomBuilder stops
    // right after the repeated key.
    return error(value, "duplicate field `" + std::string(name) + "`");
}

JsonTypedReader::Result<std::string> JsonTypedReader::text(const JsonValue& value) const {
    if (!value.is_string()) return std::unexpected(wrong_type(value, "a string"));
    return value.string;
}

JsonTypedReader::Result<std::optional<std::string>> JsonTypedReader::optional_text(const JsonValue& value) const {
    // Null is a valid answer, an empty optional inside a successful result; an error means the
    // type was wrong.
    if (value.is_null()) return std::optional<std::string>{};
    if (!value.is_string()) return std::unexpected(wrong_type(value, "a string or null"));
    return std::optional<std::string>{value.string};
}

JsonTypedReader::Result<std::vector<std::string>> JsonTypedReader::texts(const JsonValue& value) const {
    if (!value.is_array()) return std::unexpected(wrong_type(value, "an array of strings"));
    std::vector<std::string> out;
    out.reserve(value.elements.size());
    for (const auto& element : value.elements) {
        // The first element of another type ends the read, and the error points at that element
        // rather than at the array.
        if (!element.is_string()) return std::unexpected(wrong_type(element, "a string"));
        out.push_back(element.string);
    }
    return out;
}

JsonTypedReader::Result<bool> JsonTypedReader::boolean(const JsonValue& value) const {
    if (value.type != JsonValue::Type::Boolean) return std::unexpected(wrong_type(value, "a boolean"));
    return value.boolean;
}

JsonTypedReader::Result<std::int64_t> JsonTypedReader::int64(const JsonValue& value) const {
    if (auto whole = value.as_int64()) return *whole;
    // Separates a whole number that does not fit, such as 9223372036854775808, from a value of the
    // wrong type.
    if (value.is_whole_number()) return std::unexpected(error(value, "integer out of range"));
    return std::unexpected(wrong_type(value, "an integer"));
}

JsonTypedReader::Result<std::optional<std::int64_t>> JsonTypedReader::optional_int64(const JsonValue& value) const {
    if (value.is_null()) return std::optional<std::int64_t>{};
    auto whole = int64(value);
    // The error is int64()'s own, so a wrong type is reported as "expected an integer", with no
    // mention of null.
    if (!whole) return std::unexpected(std::move(whole.error()));
    return std::optional<std::int64_t>{*whole};
}

JsonTypedReader::Result<std::uint64_t> JsonTypedReader::uint64(const JsonValue& value) const {
    if (auto whole = value.as_uint64()) return *whole;
    // This is where negative numbers end up: -1 is "integer out of range", while 1.5 or a string
    // is an invalid type.
    if (value.is_whole_number()) return std::unexpected(error(value, "integer out of range"));
    return std::unexpected(wrong_type(value, "an unsigned integer"));
}

JsonTypedReader::Result<double> JsonTypedReader::number(const JsonValue& value) const {
    // Whole numbers are accepted as well, with the rounding as_double() brings to large ones.
    if (auto number = value.as_double()) return *number;
    return std::unexpected(wrong_type(value, "a number"));
}

JsonTypedReader::Result<std::optional<double>> JsonTypedReader::optional_number(const JsonValue& value) const {
    if (value.is_null()) return std::optional<double>{};
    if (!value.is_number()) return std::unexpected(wrong_type(value, "a number or null"));
    return std::optional<double>{value.as_double()};
}

namespace {

// One body for both nlohmann types, which differ in how they order an object's members. It calls
// itself for each level of nesting, so the depth limit used in reading also bounds the recursion
// for trees from read_json.
template <typename Json>
Json convert(const JsonValue& value) {
    switch (value.type) {
        case JsonValue::Type::Null: return Json(nullptr);
        case JsonValue::Type::Boolean: return Json(value.boolean);
        case JsonValue::Type::Integer: return Json(value.integer);
        case JsonValue::Type::Unsigned: return Json(value.unsigned_);
        case JsonValue::Type::Float: return Json(value.floating);
        case JsonValue::Type::String: return Json(value.string);
        case JsonValue::Type::Array: {
            // Made an array explicitly, since a default Json is null and an empty array would turn
            // into null. The same holds for the object below.
            Json array = Json::array();
            for (const auto& element : value.elements) array.push_back(convert<Json>(element));
            return array;
        }
        case JsonValue::Type::Object: {
            Json object = Json::object();
            // Assigning by name makes the last of repeated members win: {"a":1,"a":2} becomes
            // {"a":2}.
            for (const auto& member : value.members) object[member.name] = convert<Json>(member.value);
            return object;
        }
    }
    return Json(nullptr);
}

}  // namespace

// Members come out sorted by name, as nlohmann::json keeps them.
nlohmann::json to_nlohmann_json(const JsonValue& value) { return convert<nlohmann::json>(value); }
// Members keep the order they have in the text; a repeated name stays at its first place with its
// last value.
nlohmann::ordered_json to_ordered_json(const JsonValue& value) { return convert<nlohmann::ordered_json>(value); }

}  // namespace lekta
