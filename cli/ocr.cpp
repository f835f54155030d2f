// kelvra ocr FILE.pdf [--pages 1,3] [--local] [--searchable OUT.pdf]: recognise the text of scanned
// pages through the AI service (or on this device only), keep it in the OCR cache as the window
// does, print it, and optionally write a copy of the PDF with an invisible, searchable text layer.
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ai/ai_services.h"
#include "cli/input_file.h"
#include "cli/subcommand.h"
#include "core/event_bus.h"
#include "core/paths.h"
#include "core/settings.h"
#include "core/user_error.h"
#include "editing/page_list.h"
#include "host_bridge/panel_document.h"
#include "ocr/ocr_run.h"
#include "ocr/searchable_copy.h"
#include "pdf/pdf_document.h"
#include "storage/kv_store.h"
#include "storage/ocr_cache_store.h"
#include "storage/storage.h"
#include "text/chunking.h"
#include "text/file_hash.h"
#include "text/page_text_extraction.h"

namespace {

using namespace kelvra;
using cli::UsageError;

// Recognises the text of chosen pages of a PDF and prints it. The arguments become a Request
// before the file is read, outside the try block that reports file failures. The run then picks
// the pages, hashes the bytes to key the OCR cache, and passes a page renderer, the cache and,
// unless local, an AI client to run_ocr_on_pages. Page texts are printed from its result, whereas
// the searchable copy is built from the cache. Progress and summaries go to standard error, which
// leaves standard output for page text.
constexpr const char* kHelp =
    "OCRs the given pages, or without --pages the pages with fewer than 30 characters of text of\n"
    "their own. Each page is drawn as an image; its text comes from the AI service\n"
    "($KELVRA_AI_SERVICE_URL when set) and its word positions from the OCR engine on this device.\n"
    "With --local (or KELVRA_OCR_LOCAL_ONLY=1) the text comes from this device too and nothing is\n"
    "sent. Results are kept in the OCR cache of the data folder ($KELVRA_DATA_DIR when set), so\n"
    "pages OCR'd before are not sent again, and `kelvra text` and the window see them.\n"
    "Progress goes to standard error, each page's text to standard output. With --searchable,\n"
    "OUT.pdf is a copy of FILE with the OCR text of every OCR'd page as an invisible text layer.\n"
    "Exit status 1 when a page failed (the others are kept).\n";

// The command line in checked form, built by request_of and only read afterwards.
struct Request {
    std::string file;
    std::optional<std::vector<int>> pages;  // as given, duplicates dropped
    bool local = false;
    std::string searchable;  // empty: no copy
};

// Parses --pages and keeps the first occurrence of each page, so 3,1,3 becomes 3, 1. Only the
// lower bound is checked here; the upper one waits for pages_to_ocr, which knows the page count.
std::vector<int> page_list(const std::string& text) {
    std::vector<int> pages;
    try {
        pages = editing::parse_page_list(text);
    } catch (const UserError& e) {
        // A bad list is a mistake in the command line, so it is thrown again as a UsageError
        // instead of being reported against the file.
        throw UsageError(e.what());
    }
    std::vector<int> unique;
    std::set<int> seen;
    for (int page : pages) {
        if (page < 1) throw UsageError("Invalid page list: " + text);
        if (seen.insert(page).second) unique.push_back(page);
    }
    return unique;
}

Request request_of(const cli::Args& args) {
    args.expect_positional(1, "one FILE.pdf");
    Request r;
    r.file = args.positional[0];
    if (args.has("--pages")) r.pages = page_list(args.value("--pages"));
    // The setting can only add the restriction: it forces on-device work even without --local, and
    // no option here lifts it.
    r.local = args.has("--local") || core::settings().ocr_local_only;
    if (args.has("--searchable")) r.searchable = args.required("--searchable");
    std::error_code ec;
    // equivalent compares the files themselves, so another spelling of the path or a link to the
    // input is caught too. An output that does not exist yet gives false through ec instead of an
    // exception.
    if (!r.searchable.empty() && std::filesystem::equivalent(r.file, r.searchable, ec))
        throw UsageError("--searchable must name a new file, not the input " + r.file);
    return r;
}

// The pages to OCR: those given (each within the document), or the pages without a text layer.
std::vector<int> pages_to_ocr(const Request& r, const std::shared_ptr<pdf::DocumentPool>& pool) {
    const int count = pool->acquire()->page_count();
    if (r.pages) {
        // Runs before any OCR starts, so one page past the end stops the whole command.
        for (int page : *r.pages)
            if (page > count)
                throw UserError("Invalid page number: " + std::to_string(page) + " (the document has " +
                                std::to_string(count) + (count == 1 ? " page)" : " pages)"));
        return *r.pages;
    }
    return ocr::scanned_pages(text::extractTextChunks(text::extractPageTexts(pool)), count);
}

// "OCR 2 of 3 (page 5)" on standard error as each page starts.
std::function<void(const ocr::OcrProgress&)> progress_printer() {
    // Shared because std::function copies its callable, and every copy has to add to the same set
    // of pages.
    auto started = std::make_shared<std::set<int>>();
    return [started](const ocr::OcrProgress& p) {
        // A page seen in several batches is announced once. The size of the set after the insert
        // is the running number, so the first of 3 pages prints as 1 of 3.
        for (int page : p.currentBatch)
            if (started->insert(page).second)
                std::cerr << "OCR " << started->size() << " of " << p.total << " (page " << page << ")\n";
    };
}

// Prints in ascending page order, whatever order was asked for. A page with neither text nor a
// failure gets a note on standard error; failed pages are left to report.
void print_texts(const std::vector<int>& pages, const ocr::OcrRunResult& result) {
    std::set<int> failed(result.failedPages.begin(), result.failedPages.end());
    for (int page : std::set<int>(pages.begin(), pages.end())) {
        if (auto it = result.pages.find(page); it != result.pages.end())
            std::cout << "--- Page " << page << " ---\n" << it->second << "\n";
        else if (!failed.contains(page))
            std::cerr << "Page " << page << ": no text found\n";
    }
    std::cout.flush();
}

// The searchable copy from every OCR'd page of the document.
void write_searchable(const Request& r, const pdf::Bytes& input, storage::OcrCacheStore& cache, const std::string& hash) {
    std::map<int, ocr::OcrPageEntry> entries;
    // Takes what the cache holds for this document, not only this run's pages: after a run on page
    // 5, a page 2 that was OCR'd earlier is included as well.
    for (const auto& [page, record] : cache.getCachedOcrFull(hash)) entries[page] = ocr::searchable_entry(record);
    cli::write_output_file(r.searchable, ocr::applySearchableOcr(input, entries));
    std::cerr << "Wrote " << r.searchable << " (" << entries.size() << " OCR'd "
              << (entries.size() == 1 ? "page" : "pages") << " now searchable)\n";
}

// Prints the closing summary and picks the exit status: 0 when the run left no message, else 1
// after the page errors and that message. With 5 pages asked for and 3 in result.pages, it says 3
// pages (2 without text).
int report(const std::vector<int>& pages, const ocr::OcrRunResult& result, bool local) {
    if (!result.message) {
        int done = 0;
        for (int page : pages) done += result.pages.contains(page) ? 1 : 0;
        // done grows by at most one per page, so this unsigned subtraction cannot wrap.
        const auto empty = pages.size() - static_cast<std::size_t>(done);
        std::cerr << "OCR complete \u2014 " << done << (done == 1 ? " page" : " pages");
        if (empty > 0) std::cerr << " (" << empty << " without text)";
        // With --local the work is on this device by choice, so only an unrequested switch is
        // mentioned.
        if (result.on_device && !local) std::cerr << ", on this device: the AI service could not be reached";
        std::cerr << "\n";
        return 0;
    }
    for (const auto& [page, error] : result.errors) std::cerr << "Page " << page << " failed: " << error << "\n";
    std::cerr << *result.message << "\n";
    if (!local) std::cerr << "The AI service is " << core::settings().ai_service_url << "; --local OCRs on this device only.\n";
    return 1;
}

int run_ocr(const cli::Args& args) {
    const Request r = request_of(args);
    try {
        const auto bytes = cli::read_input_file(r.file);
        auto pool = std::make_shared<pdf::DocumentPool>(bytes);
        const std::vector<int> pages = pages_to_ocr(r, pool);
        if (pages.empty()) {
            std::cerr << "No scanned pages: every page has a text layer (give --pages to OCR others)\n";
            // With a searchable copy wanted the run goes on without pages, since the cache may
            // hold some from earlier runs.
            if (r.searchable.empty()) return 0;
        }
        const auto dir = core::data_dir();
        storage::KvStore kv(dir / "local-storage.sqlite");
        storage::Storage store(dir, kv, nullptr);
        storage::OcrCacheStore cache(store.databases());
        const std::string hash = text::computeFileHash(*bytes);
        // The cache returns the pages still to do, so the difference is what it can serve: 5 asked
        // for and 2 still needed gives 3.
        if (auto cached = pages.size() - cache.getPagesNeedingOcr(hash, pages).size(); cached > 0)
            std::cerr << cached << " of " << pages.size() << " pages already OCR'd: their cached text is used\n";

        core::EventBus events;
        // Stays null in local mode, so run_ocr_on_pages gets no client at all. It is declared at
        // this level to outlive the run, which uses a pointer to its client.
        std::unique_ptr<ai::AiServices> service;
        if (!r.local) service = std::make_unique<ai::AiServices>(ai::AiConfig::from_settings(dir), kv, events);
        ocr::OcrRunOptions options;
        options.fileHash = hash;
        options.pages = pages;
        options.local_only = r.local;
        options.on_progress = progress_printer();
        const auto result = ocr::run_ocr_on_pages(
            {host_bridge::page_renderer(pool), cache, service ? &service->client() : nullptr}, options);
        print_texts(pages, result);
        // Has to follow the run, because the copy is read from the cache. It comes before report,
        // so failed pages do not prevent it.
        if (!r.searchable.empty()) write_searchable(r, *bytes, cache, hash);
        return report(pages, result, r.local);
    } catch (const std::exception& e) {
        std::cerr << "kelvra ocr: " << r.file << ": " << e.what() << "\n";
        return 1;
    }
}

}  // namespace

KELVRA_SUBCOMMAND("ocr", "ocr FILE.pdf [--pages 1,3] [--local] [--searchable OUT.pdf]",
                  "recognise the text of scanned pages (--searchable: write a searchable copy)",
                  {{"--local"}, {"--pages", "--searchable"}}, run_ocr, kHelp);
