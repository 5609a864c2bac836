// libzip for the command tool, opened on first use instead of at every start. Only reading and
// writing books and backups needs it, yet libzip brings OpenSSL's libcrypto and libbz2, whose
// loading and relocation would otherwise come before every command's first step.
//
// Each function below has libzip's own declaration (from <zip.h>) and calls libzip's function
// of the same name (lazy_library.hpp). Only the functions the application calls are here: a new
// one leaves the tool linked to libzip again (bench/startup-bench prints whether it is), never
// wrong.
#include <zip.h>

#include "lazy_library.hpp"

// Gives the function that uses it a static slot of its own and the pointer real_NAME read from it.
// A filled slot costs one atomic load; a lookup that fails aborts the tool, so real_NAME is not
// null in the calls below.
#define LEKTA_REAL(name) LEKTA_REAL_IN("libzip.so.4", name)

extern "C" {

// On failure the result is null and the reason is a bare code in `error`, which
// zip_error_init_with_code turns into a zip_error_t for its text.
zip_t* zip_open(const char* path, int flags, int* error) {
    LEKTA_REAL(zip_open);
    return real_zip_open(path, flags, error);
}

// The archive takes over the source only on success; after a failure the caller still has to free
// it.
zip_t* zip_open_from_source(zip_source_t* source, int flags, zip_error_t* error) {
    LEKTA_REAL(zip_open_from_source);
    return real_zip_open_from_source(source, flags, error);
}

// Added and replaced data is read and written here, so its sources must stay readable until now.
// After a failure the archive is still open and needs zip_discard.
int zip_close(zip_t* archive) {
    LEKTA_REAL(zip_close);
    return real_zip_close(archive);
}

// Drops the changes and frees the archive, which must not be used afterwards.
void zip_discard(zip_t* archive) {
    LEKTA_REAL(zip_discard);
    real_zip_discard(archive);
}

// The error belongs to the archive: read it before zip_discard frees both.
zip_error_t* zip_get_error(zip_t* archive) {
    LEKTA_REAL(zip_get_error);
    return real_zip_get_error(archive);
}

void zip_error_init(zip_error_t* error) {
    LEKTA_REAL(zip_error_init);
    real_zip_error_init(error);
}

void zip_error_init_with_code(zip_error_t* error, int code) {
    LEKTA_REAL(zip_error_init_with_code);
    real_zip_error_init_with_code(error, code);
}

// Also frees the text that zip_error_strerror made for this error, so copy that text first.
void zip_error_fini(zip_error_t* error) {
    LEKTA_REAL(zip_error_fini);
    real_zip_error_fini(error);
}

int zip_error_code_zip(const zip_error_t* error) {
    LEKTA_REAL(zip_error_code_zip);
    return real_zip_error_code_zip(error);
}

int zip_error_code_system(const zip_error_t* error) {
    LEKTA_REAL(zip_error_code_system);
    return real_zip_error_code_system(error);
}

// Tells how to read zip_error_code_system: as an errno value, as a zlib code, or not at all.
int zip_error_system_type(const zip_error_t* error) {
    LEKTA_REAL(zip_error_system_type);
    return real_zip_error_system_type(error);
}

const char* zip_error_strerror(zip_error_t* error) {
    LEKTA_REAL(zip_error_strerror);
    return real_zip_error_strerror(error);
}

zip_int64_t zip_get_num_entries(zip_t* archive, zip_flags_t flags) {
    LEKTA_REAL(zip_get_num_entries);
    return real_zip_get_num_entries(archive, flags);
}

// The name belongs to the archive and must not be freed by the caller; null means failure.
const char* zip_get_name(zip_t* archive, zip_uint64_t index, zip_flags_t flags) {
    LEKTA_REAL(zip_get_name);
    return real_zip_get_name(archive, index, flags);
}

void zip_stat_init(zip_stat_t* stat) {
    LEKTA_REAL(zip_stat_init);
    real_zip_stat_init(stat);
}

// Sets bits in the `valid` member for the fields it filled; check them before using a field.
int zip_stat_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_stat_t* stat) {
    LEKTA_REAL(zip_stat_index);
    return real_zip_stat_index(archive, index, flags, stat);
}

zip_file_t* zip_fopen_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags) {
    LEKTA_REAL(zip_fopen_index);
    return real_zip_fopen_index(archive, index, flags);
}

// May return fewer bytes than asked for; 0 is the end of the entry and -1 a failure.
zip_int64_t zip_fread(zip_file_t* file, void* buffer, zip_uint64_t size) {
    LEKTA_REAL(zip_fread);
    return real_zip_fread(file, buffer, size);
}

int zip_fclose(zip_file_t* file) {
    LEKTA_REAL(zip_fclose);
    return real_zip_fclose(file);
}

zip_error_t* zip_file_get_error(zip_file_t* file) {
    LEKTA_REAL(zip_file_get_error);
    return real_zip_file_get_error(file);
}

// The data is not copied: with `free_when_done` 0 it must outlive the source, otherwise libzip
// releases it with free().
zip_source_t* zip_source_buffer(zip_t* archive, const void* data, zip_uint64_t size, int free_when_done) {
    LEKTA_REAL(zip_source_buffer);
    return real_zip_source_buffer(archive, data, size, free_when_done);
}

// The source takes over `file` and closes it when it is itself freed.
zip_source_t* zip_source_filep_create(FILE* file, zip_uint64_t start, zip_int64_t length, zip_error_t* error) {
    LEKTA_REAL(zip_source_filep_create);
    return real_zip_source_filep_create(file, start, length, error);
}

// Only for a source that no archive has taken over; freeing one after a successful add would free
// it twice.
void zip_source_free(zip_source_t* source) {
    LEKTA_REAL(zip_source_free);
    real_zip_source_free(source);
}

// Returns the new entry's index, or -1, in which case the source is still the caller's.
zip_int64_t zip_file_add(zip_t* archive, const char* name, zip_source_t* source, zip_flags_t flags) {
    LEKTA_REAL(zip_file_add);
    return real_zip_file_add(archive, name, source, flags);
}

// Ownership of the source passes as in zip_file_add, but success is 0, not an index.
int zip_file_replace(zip_t* archive, zip_uint64_t index, zip_source_t* source, zip_flags_t flags) {
    LEKTA_REAL(zip_file_replace);
    return real_zip_file_replace(archive, index, source, flags);
}

int zip_set_file_compression(zip_t* archive, zip_uint64_t index, zip_int32_t method, zip_uint32_t level) {
    LEKTA_REAL(zip_set_file_compression);
    return real_zip_set_file_compression(archive, index, method, level);
}

// Both values are packed in MS-DOS form, with seconds in steps of two and years from 1980: 15
// March 2024 is 44 * 512 + 3 * 32 + 15 = 22639.
int zip_file_set_dostime(zip_t* archive, zip_uint64_t index, zip_uint16_t time, zip_uint16_t date, zip_flags_t flags) {
    LEKTA_REAL(zip_file_set_dostime);
    return real_zip_file_set_dostime(archive, index, time, date, flags);
}

// `system` decides what the attributes mean: for Unix, the file mode is in the upper 16 bits.
int zip_file_get_external_attributes(zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_uint8_t* system,
                                     zip_uint32_t* attributes) {
    LEKTA_REAL(zip_file_get_external_attributes);
    return real_zip_file_get_external_attributes(archive, index, flags, system, attributes);
}

int zip_file_set_external_attributes(zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_uint8_t system,
                                     zip_uint32_t attributes) {
    LEKTA_REAL(zip_file_set_external_attributes);
    return real_zip_file_set_external_attributes(archive, index, flags, system, attributes);
}

// `field` is a position among the entry's extra fields, not a field ID, so deleting one moves the
// later ones down.
int zip_file_extra_field_delete(zip_t* archive, zip_uint64_t index, zip_uint16_t field, zip_flags_t flags) {
    LEKTA_REAL(zip_file_extra_field_delete);
    return real_zip_file_extra_field_delete(archive, index, field, flags);
}

// The 16-bit length caps the comment at 65535 bytes.
int zip_set_archive_comment(zip_t* archive, const char* comment, zip_uint16_t length) {
    LEKTA_REAL(zip_set_archive_comment);
    return real_zip_set_archive_comment(archive, comment, length);
}

}  // extern "C"
