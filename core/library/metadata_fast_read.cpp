#include "core/library/metadata_fast_read.hpp"

#include <array>
#include <cstddef>

#include <nlohmann/json.hpp>

namespace lekta {

namespace {

// Well below the strict reader's nesting limit, so that nothing it refuses is accepted here.
constexpr std::size_t kMaxDepth = 256;

class MetadataSax : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit MetadataSax(Metadata& out) : m_(out) {}

    bool complete() const {
        return closed_ && seen(MetadataField::title) && seen(MetadataField::authors) &&
               seen(MetadataField::identifiers) && seen(MetadataField::tags);
    }

    bool null() override {
        if (skipping()) return true;
        if (in_list_ || !field_) return false;
        switch (*field_) {
            case MetadataField::language: m_.language.reset(); return true;
            case MetadataField::publisher: m_.publisher.reset(); return true;
            case MetadataField::description: m_.description.reset(); return true;
            case MetadataField::series: m_.series.reset(); return true;
            case MetadataField::series_index: m_.series_index.reset(); return true;
            case MetadataField::published: m_.published.reset(); return true;
            default: return false;
        }
    }
    bool boolean(bool) override { return skipping(); }
    bool number_integer(number_integer_t value) override { return number(static_cast<double>(value)); }
    bool number_unsigned(number_unsigned_t value) override { return number(static_cast<double>(value)); }
    bool number_float(number_float_t value, const string_t&) override { return number(value); }
    bool binary(binary_t&) override { return false; }

    bool string(string_t& value) override {
        if (skipping()) return true;
        if (!field_) return false;
        if (in_list_) {
            list(*field_).push_back(std::move(value));
            return true;
        }
        switch (*field_) {
            case MetadataField::title: m_.title = std::move(value); return true;
            case MetadataField::language: m_.language = std::move(value); return true;
            case MetadataField::publisher: m_.publisher = std::move(value); return true;
            case MetadataField::description: m_.description = std::move(value); return true;
            case MetadataField::series: m_.series = std::move(value); return true;
            case MetadataField::published: m_.published = std::move(value); return true;
            default: return false;
        }
    }

    bool start_object(std::size_t) override {
        if (++depth_ > kMaxDepth) return false;
        if (depth_ == 1) return true;
        return skipping();
    }
    bool end_object() override {
        if (--depth_ == 0) closed_ = true;
        return true;
    }
    bool key(string_t& name) override {
        if (depth_ != 1) return true;  // a key inside a skipped value
        field_ = match_metadata_field(name);
        skip_from_ = field_ ? 0 : depth_ + 1;
        if (!field_) return true;
        auto& was_seen = seen_[static_cast<std::size_t>(*field_)];
        if (was_seen) return false;
        was_seen = true;
        return true;
    }
    bool start_array(std::size_t) override {
        if (++depth_ > kMaxDepth || depth_ == 1) return false;
        if (skipping()) return true;
        if (in_list_ || !field_ || !is_list(*field_)) return false;
        in_list_ = true;
        list(*field_).clear();
        return true;
    }
    bool end_array() override {
        --depth_;
        if (in_list_ && depth_ == 1) in_list_ = false;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // True while inside the value of a member this reader does not know.
    bool skipping() const { return skip_from_ != 0 && depth_ + 1 >= skip_from_; }

    bool number(double value) {
        if (skipping()) return true;
        if (in_list_ || field_ != MetadataField::series_index) return false;
        m_.series_index = value;
        return true;
    }

    static bool is_list(MetadataField f) {
        return f == MetadataField::authors || f == MetadataField::identifiers || f == MetadataField::tags;
    }
    std::vector<std::string>& list(MetadataField f) {
        if (f == MetadataField::authors) return m_.authors;
        if (f == MetadataField::identifiers) return m_.identifiers;
        return m_.tags;
    }
    bool seen(MetadataField f) const { return seen_[static_cast<std::size_t>(f)]; }

    Metadata& m_;
    std::size_t depth_ = 0;
    std::size_t skip_from_ = 0;
    std::optional<MetadataField> field_;
    bool in_list_ = false;
    bool closed_ = false;
    std::array<bool, 10> seen_{};
};

}  // namespace

std::optional<Metadata> read_metadata_fast(std::string_view text) {
    // The strict reader refuses a byte-order mark, which this parser would pass over.
    if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    Metadata metadata;
    MetadataSax sax(metadata);
    const bool parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &sax);
    if (!parsed || !sax.complete()) return std::nullopt;
    return metadata;
}

}  // namespace lekta
