/*
 * Turns a PDF's pages into cleaned text, several pages at a time. Workers claim page indexes from
 * one atomic counter and store each result in the slot of its index, which keeps page order
 * without locking the results; a mutex guards the finished count, the progress calls and the first
 * error. For each page the native runs, the form values and any OCR text are gathered and composed
 * into one record. A page that cannot be read becomes placeholder text, whereas a document that
 * cannot be opened fails the whole call.
 */
#include "text/page_text_extraction.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "core/log.h"
#include "core/user_error.h"
#include "pdf/pdf_page.h"
#include "pdf/text_runs.h"
#include "pdf/widgets.h"
#include "text/chunking.h"
#include "core/utf8.h"
#include "text/unicode.h"

namespace kelvra::text {

namespace {

constexpr const char* kTag = "pdfText";

// Tab, line feed and carriage return are left out of the set, so they survive as white space.
// Vertical tab and form feed are in it and vanish without leaving a blank: "a", form feed, "b"
// reads "ab".
bool is_removed_control(char32_t c) {
    return c <= 0x08 || c == 0x0B || c == 0x0C || (c >= 0x0E && c <= 0x1F) || (c >= 0x7F && c <= 0x9F);
}

// Control characters removed and both ends trimmed; inner white space kept.
std::string strip_controls_and_trim(std::string_view text) {
    std::u32string cps = core::decode_utf8(text);
    std::u32string kept;
    kept.reserve(cps.size());
    for (char32_t c : cps)
        if (!is_removed_control(c)) kept.push_back(c);
    // Trimming follows the removal, so a blank that stood behind a control character at either end
    // goes too.
    std::size_t b = 0, e = kept.size();
    while (b < e && is_white_space(kept[b])) ++b;
    while (e > b && is_white_space(kept[e - 1])) --e;
    return core::encode_utf8(std::u32string_view(kept).substr(b, e - b));
}

PageText read_page(const pdf::PdfDocument& doc, int index, const OcrTexts& ocr) {
    const int number = index + 1;
    std::string native, form;
    // An exception here gives up the whole page: the failed-page text is returned even when OCR
    // text exists for it.
    try {
        pdf::PdfPage page(doc, index);
        native = join_run_texts(pdf::text_runs(page));
        form = extractFormFieldText(page);
    } catch (const std::exception& e) {
        core::log_tagged(kTag, "Failed to extract text from page " + std::to_string(number) + ": " + e.what());
        return failed_page_text(number);
    }
    auto it = ocr.find(number);
    return compose_page_text(number, native, form, it == ocr.end() ? std::string() : it->second);
}

[[noreturn]] void fail_load(const std::string& detail) {
    const std::string message = detail.empty() ? "Unknown error" : detail;
    core::log_tagged(kTag, "PDF page text extraction failed: " + message);
    throw UserError("Failed to extract page texts: " + message);
}

}  // namespace

namespace {

// The cleaning rule of clean_item_text; `emit(c, i)` gets each kept code point with the index of
// the code point of `text` it stands for (a collapsed white-space run: its first character).
template <class Emit>
void clean_chars(std::string_view text, Emit&& emit) {
    bool ascii = true;  // ASCII is most text: handled byte by byte, without the decoder
    for (unsigned char c : text)
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    bool emitted = false;
    // Index of the first character of a white-space run not yet written, or -1. The blank is
    // written only when another kept character follows, which drops trailing white space, and only
    // after earlier output, which drops leading white space. For " a", two blanks, "b" the calls
    // are a from 1, a blank from 2 and b from 4.
    int pending_space = -1;
    auto take = [&](char32_t c, int i) {
        if (is_removed_control(c)) return;
        if (is_white_space(c)) {
            if (pending_space < 0) pending_space = i;
            return;
        }
        if (pending_space >= 0 && emitted) emit(U' ', pending_space);
        pending_space = -1;
        emit(c, i);
        emitted = true;
    };
    // In ASCII a byte index equals a code point index, so both branches report the same positions.
    if (ascii) {
        for (std::size_t i = 0; i < text.size(); ++i) take(static_cast<unsigned char>(text[i]), static_cast<int>(i));
    } else {
        const std::u32string cps = core::decode_utf8(text);
        for (std::size_t i = 0; i < cps.size(); ++i) take(cps[i], static_cast<int>(i));
    }
}

}  // namespace

std::string clean_item_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    clean_chars(text, [&](char32_t c, int) { core::append_utf8(out, c); });
    return out;
}

std::string join_run_texts(const std::vector<pdf::TextRun>& runs, std::vector<RunCharSource>* sources) {
    std::string out;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const std::size_t before = out.size();
        const std::size_t sources_before = sources ? sources->size() : 0;
        if (!out.empty()) {
            out.push_back(' ');
            if (sources) sources->push_back({});
        }
        // Measured after the joining blank, so an unchanged size means that the run itself added
        // nothing. Runs "A", " " and "B" therefore give "A B" with one blank, and the sources are
        // rolled back in step with the text.
        const std::size_t joined = out.size();
        clean_chars(runs[r].str, [&](char32_t c, int i) {
            core::append_utf8(out, c);
            if (sources) sources->push_back({static_cast<int>(r), i});
        });
        if (out.size() == joined) {  // nothing left of this run: no joining blank either
            out.resize(before);
            if (sources) sources->resize(sources_before);
        }
    }
    return out;
}

PageText compose_page_text(int pageNumber, const std::string& native, const std::string& form, const std::string& ocr) {
    PageText page;
    page.pageNumber = pageNumber;
    // Native text goes first, so offsets into the result of join_run_texts also hold in the
    // composed content.
    for (const std::string* part : {&native, &form, &ocr}) {
        if (part->empty()) continue;
        if (!page.content.empty()) page.content.push_back('\n');
        page.content += *part;
    }
    page.tokenCount = estimateTokenCount(page.content);
    // Native text without OCR text leaves `source` unset, even when form values were added.
    if (!ocr.empty())
        page.source = native.empty() && form.empty() ? "ocr" : "mixed";
    else if (native.empty() && !form.empty())
        page.source = "form";
    return page;
}

PageText failed_page_text(int pageNumber) {
    PageText page;
    page.pageNumber = pageNumber;
    page.content = "[Page " + std::to_string(pageNumber) + " text extraction failed]";
    page.tokenCount = 0;
    return page;
}

std::string extractFormFieldText(const pdf::PdfPage& page) {
    std::vector<pdf::Widget> widgets;
    // Caught here rather than in read_page, where the same exception would cost the page its
    // native text as well.
    try {
        widgets = pdf::widgets(page);
    } catch (const std::exception& e) {
        core::log_tagged(kTag, std::string("Failed to read form-field values: ") + e.what());
        return {};
    }
    std::string out;
    for (const auto& w : widgets) {
        if (!w.value || w.value->empty()) continue;
        std::string value;  // a list of values reads "a, b"
        for (std::size_t i = 0; i < w.value->size(); ++i) value += (i ? ", " : "") + (*w.value)[i];
        // "Off" is the PDF state of an unchecked box, not something a reader sees as text.
        if (value.empty() || value == "Off") continue;
        value = strip_controls_and_trim(value);
        if (value.empty()) continue;
        if (!out.empty()) out.push_back('\n');
        out += w.fieldName.empty() ? value : w.fieldName + ": " + value;
    }
    return out;
}

std::vector<PageText> extractPageTexts(std::shared_ptr<const pdf::Bytes> bytes, const ExtractOptions& options) {
    std::shared_ptr<pdf::DocumentPool> pool;
    try {
        pool = std::make_shared<pdf::DocumentPool>(std::move(bytes));
    } catch (const std::exception& e) {
        fail_load(e.what());
    }
    return extractPageTexts(pool, options);
}

std::vector<PageText> extractPageTexts(const std::shared_ptr<pdf::DocumentPool>& pool, const ExtractOptions& options) {
    OcrTexts ocr;
    if (options.fileHash && options.ocrTexts) {
        try {
            ocr = options.ocrTexts(*options.fileHash);
        } catch (const std::exception& e) {  // OCR text is an addition: its absence is no failure
            core::log_warn(kTag, std::string("OCR texts unavailable: ") + e.what());
        }
    }
    int total = 0;
    try {
        total = pool->acquire()->page_count();
    } catch (const std::exception& e) {
        fail_load(e.what());
    }

    std::mutex progress_mutex;
    int finished = 0;
    // Workers call this with `progress_mutex` held, so a slow listener holds up the other workers.
    // The first call, with 0, needs no lock because no helper thread exists yet.
    auto report = [&](int page) {
        if (!options.progress) return;
        try {
            options.progress(page, total);
        } catch (...) {  // a listener's failure must not end the extraction
        }
    };
    report(0);

    // Sized before the threads start: the vector never reallocates, and each worker writes only to
    // the slots it claimed.
    std::vector<PageText> results(static_cast<std::size_t>(total));
    std::atomic<int> next{0};
    std::exception_ptr error;
    auto worker = [&] {
        try {
            auto lease = pool->acquire();  // this thread's own handle, never shared
            for (;;) {
                // Checked between pages only; a page already being read is completed and counted.
                if (options.stop.stop_requested()) return;
                const int index = next.fetch_add(1);
                if (index >= total) return;
                results[static_cast<std::size_t>(index)] = read_page(*lease, index, ocr);
                // Held to the end of the loop body, so the count and its report stay together and
                // listeners see rising numbers.
                std::lock_guard lock(progress_mutex);
                ++finished;
                report(finished);
            }
        } catch (...) {
            std::lock_guard lock(progress_mutex);
            // Only this worker ends; the others keep claiming pages. If they finish them all, the
            // stored error is never raised.
            if (!error) error = std::current_exception();
        }
    };

    // hardware_concurrency may return 0 when the number is unknown. With the default limit of 8, 3
    // pages and 16 cores, 3 workers run: 2 helpers and the caller. With no pages the caller still
    // runs once and returns at once.
    const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    const int workers = std::max(1, std::min({options.max_workers, total, cores}));
    {
        std::vector<std::jthread> helpers;
        for (int i = 1; i < workers; ++i) {
            try {
                helpers.emplace_back(worker);
            } catch (const std::system_error&) {  // fewer threads still finish the work
                break;
            }
        }
        worker();  // the calling thread is a worker too
    }  // joins the helpers

    // The helpers have been joined, so `finished` is read without the lock. A stop request that
    // arrives after the last page was read still returns the full result.
    if (options.stop.stop_requested() && finished < total) throw ExtractionCancelled();
    if (finished < total) {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const std::exception& e) {
            fail_load(e.what());
        }
        fail_load("");
    }
    return results;
}

}  // namespace kelvra::text
