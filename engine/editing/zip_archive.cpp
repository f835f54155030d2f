/*
 * Builds a ZIP archive entirely in memory with libzip and returns its bytes. Each document is
 * added under a cleaned, unique name, closing the archive writes it into a memory source, and that
 * source is then read back. libzip failures surface as std::runtime_error.
 */
#include "editing/zip_archive.h"

#include <zip.h>

#include <memory>
#include <set>
#include <stdexcept>

namespace kelvra::editing {

namespace {

// Separators are replaced before the dot check, so "../a.pdf" becomes ".._a.pdf", while a bare
// ".." gets the numbered name.
std::string entry_name(const std::vector<std::string>& names, std::size_t i) {
    std::string name = i < names.size() ? names[i] : std::string();
    for (char& ch : name)
        if (ch == '/' || ch == '\\') ch = '_';
    if (name.empty() || name == "." || name == "..") name = "document_" + std::to_string(i + 1) + ".pdf";
    return name;
}

// Puts the counter before the extension: a second "a.pdf" becomes "a (2).pdf". A name whose only
// dot comes first counts as all stem, so ".pdf" becomes ".pdf (2)". Returned names join `taken`,
// so a later document literally called "a (2).pdf" is renamed too.
std::string unique_name(const std::string& name, std::set<std::string>& taken) {
    if (taken.insert(name).second) return name;
    auto dot = name.rfind('.');
    std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    std::string ext = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
    for (int n = 2;; ++n) {
        std::string candidate = stem + " (" + std::to_string(n) + ")" + ext;
        if (taken.insert(candidate).second) return candidate;
    }
}

// The text belongs to the error object, so it is copied before zip_error_fini.
[[noreturn]] void fail(const char* what, zip_error_t* error) {
    std::string message = std::string(what) + ": " + zip_error_strerror(error);
    zip_error_fini(error);
    throw std::runtime_error(message);
}

}  // namespace

Bytes zip_documents(const std::vector<Bytes>& documents, const std::vector<std::string>& names) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!memory) fail("zip buffer", &error);
    zip_t* archive = zip_open_from_source(memory, ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_source_free(memory);
        fail("zip open", &error);
    }
    // The archive owns the source once opened, and zip_close drops that reference; this extra one
    // keeps the buffer alive, and `result` releases it on every exit.
    zip_source_keep(memory);  // read back after zip_close
    std::unique_ptr<zip_source_t, decltype(&zip_source_free)> result(memory, &zip_source_free);

    std::set<std::string> taken;
    for (std::size_t i = 0; i < documents.size(); ++i) {
        const Bytes& doc = documents[i];
        // The data stays owned by `documents` until zip_close has written it.
        zip_source_t* entry = zip_source_buffer(archive, doc.data(), doc.size(), 0);
        std::string name = unique_name(entry_name(names, i), taken);
        zip_int64_t index = entry ? zip_file_add(archive, name.c_str(), entry, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // Only a successful zip_file_add takes over the entry source, so after a failure it is
            // still ours to free.
            if (entry) zip_source_free(entry);
            std::string message = std::string("zip add: ") + zip_strerror(archive);
            zip_discard(archive);
            throw std::runtime_error(message);
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6);
    }
    // A failed zip_close leaves the archive open, so it must be discarded, after its error text
    // has been copied.
    if (zip_close(archive) < 0) {
        std::string message = std::string("zip write: ") + zip_strerror(archive);
        zip_discard(archive);
        throw std::runtime_error(message);
    }

    zip_stat_t stat;
    if (zip_source_stat(memory, &stat) < 0 || zip_source_open(memory) < 0)
        throw std::runtime_error("zip read back failed");
    Bytes bytes(static_cast<std::size_t>(stat.size));
    zip_int64_t read = zip_source_read(memory, bytes.data(), stat.size);
    zip_source_close(memory);
    if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size) throw std::runtime_error("zip read back failed");
    return bytes;
}

}  // namespace kelvra::editing
