#include "cli/page_texts.h"

#include <filesystem>

#include "cli/input_file.h"
#include "core/paths.h"
#include "storage/databases.h"
#include "storage/schemas.h"
#include "text/file_hash.h"
#include "text/ocr_texts.h"
#include "text/page_text_extraction.h"

namespace kelvra::cli {

std::vector<text::PageText> page_texts_of(const std::string& path) {
    auto bytes = read_input_file(path);
    text::ExtractOptions options;
    // OCR text the workspace cached for this document; only read when the database exists, so a
    // command-line run never creates one.
    const auto dir = core::data_dir();
    std::unique_ptr<storage::Databases> dbs;
    if (std::filesystem::exists(dir / storage::schemas::pdfAi().fileName())) {
        dbs = std::make_unique<storage::Databases>(dir, nullptr);
        options.fileHash = text::computeFileHash(*bytes);
        options.ocrTexts = text::cached_ocr_reader(*dbs);
    }
    return text::extractPageTexts(bytes, options);
}

}  // namespace kelvra::cli
