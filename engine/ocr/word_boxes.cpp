#include "ocr/word_boxes.h"

#include <dlfcn.h>
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "core/settings.h"
#include "core/sha256.h"
#include "core/user_error.h"
#include "ocr/word_lines.h"

namespace kelvra::ocr {

namespace {

// Owners of what Leptonica and Tesseract hand us.
struct PixDestroy {
    void operator()(Pix* p) const noexcept { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<Pix, PixDestroy>;
struct TessTextDelete {
    void operator()(char* p) const noexcept { delete[] p; }
};
using TessText = std::unique_ptr<char[], TessTextDelete>;
using ResultIteratorPtr = std::unique_ptr<tesseract::ResultIterator>;

std::string trimmed(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return std::string(s);
}

std::string file_sha256(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw UserError("OCR trained data not found: " + path);
    core::Sha256 sha;
    char buf[64 * 1024];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) sha.update(buf, static_cast<std::size_t>(in.gcount()));
    return sha.hex();
}

// Tesseract's OpenMP build runs parts of a recognition on four threads that busy-wait between
// its steps; beside the OCR run's own threads, and on a loaded machine, a page then took about
// four times as long for six times the CPU. With no active parallel level allowed, every
// parallel region runs on the calling thread alone (its num_threads clauses overrule a thread
// count, not this). The limit is each thread's own (set on the first thread only, the OCR run's
// worker threads still started four each), so every thread that recognises sets it, once. Looked
// up at run time: a Tesseract built without OpenMP needs nothing, and the engine no OpenMP of its
// own.
void recognise_on_the_calling_thread() {
    using SetLevels = void (*)(int);
    static const auto set_levels = reinterpret_cast<SetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    thread_local bool done = false;
    if (set_levels && !done) set_levels(0);
    done = true;
}

// Every word of the recognised image, in reading order.
std::vector<PixelWord> pixel_words(tesseract::TessBaseAPI& api) {
    std::vector<PixelWord> words;
    ResultIteratorPtr it(api.GetIterator());
    if (!it) return words;
    constexpr auto kWord = tesseract::RIL_WORD;
    do {
        TessText text(it->GetUTF8Text(kWord));
        PixelWord w;
        if (!text || !it->BoundingBox(kWord, &w.x0, &w.y0, &w.x1, &w.y1)) continue;
        w.text = text.get();
        w.confidence = it->Confidence(kWord);
        words.push_back(std::move(w));
    } while (it->Next(kWord));
    return words;
}

}  // namespace

std::vector<OcrWordBox> to_word_boxes(const std::vector<PixelWord>& words, int image_width, int image_height,
                                      double page_width, double page_height) {
    std::vector<OcrWordBox> boxes;
    if (image_width <= 0 || image_height <= 0) return boxes;
    const double sx = page_width / image_width, sy = page_height / image_height;
    for (const auto& w : words) {
        std::string text = trimmed(w.text);
        if (text.empty() || w.confidence < kMinWordConfidence) continue;
        boxes.push_back({.text = std::move(text),
                         .x = w.x0 * sx,
                         .y = page_height - w.y1 * sy,
                         .width = (w.x1 - w.x0) * sx,
                         .height = (w.y1 - w.y0) * sy,
                         .confidence = w.confidence});
    }
    return boxes;
}

OcrEngine::OcrEngine(std::string tessdata_dir, std::string traineddata_sha256, int max_instances)
    : dir_(std::move(tessdata_dir)), sha256_(std::move(traineddata_sha256)), max_instances_(std::max(1, max_instances)) {}

OcrEngine::~OcrEngine() { end(); }

int OcrEngine::default_instances() {
    // The OCR run keeps two pages in flight; more instances would only hold memory.
    constexpr int kPagesInFlight = 2;
    const auto cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores, 1, kPagesInFlight);
}

OcrEngine::Api OcrEngine::start_instance() const {
    const std::string data = dir_ + "/eng.traineddata";
    if (file_sha256(data) != sha256_)
        throw UserError("OCR trained data does not match its expected digest: " + data);
    recognise_on_the_calling_thread();
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    if (api->Init(dir_.c_str(), "eng", tesseract::OEM_DEFAULT) != 0)
        throw UserError("The OCR engine could not start");
    return api;
}

OcrEngine::Api OcrEngine::acquire() {
    std::unique_lock lock(mutex_);
    returned_.wait(lock, [&] { return !idle_.empty() || started_ < max_instances_; });
    if (!idle_.empty()) {
        Api api = std::move(idle_.back());
        idle_.pop_back();
        return api;
    }
    ++started_;  // reserved while it starts, so no other call starts one in its place
    lock.unlock();
    try {
        return start_instance();
    } catch (...) {
        lock.lock();
        --started_;
        returned_.notify_one();
        throw;
    }
}

void OcrEngine::release(Api api) {
    {
        std::lock_guard lock(mutex_);
        idle_.push_back(std::move(api));
    }
    returned_.notify_one();
}

void OcrEngine::prewarm() {
    {
        std::lock_guard lock(mutex_);
        if (started_ > 0) return;
    }
    release(acquire());
}

std::vector<OcrWordBox> OcrEngine::recognize(std::span<const std::uint8_t> image, double page_width,
                                             double page_height) {
    PixPtr pix(pixReadMem(image.data(), image.size()));
    if (!pix) throw UserError("The page image cannot be read");
    // The instance goes back to the pool however the recognition ends.
    struct Lease {
        OcrEngine& engine;
        Api api;
        ~Lease() {
            api->Clear();
            engine.release(std::move(api));
        }
    } lease{*this, acquire()};
    recognise_on_the_calling_thread();
    auto& api = *lease.api;
    api.SetImage(pix.get());
    if (page_width > 0) api.SetSourceResolution(static_cast<int>(pixGetWidth(pix.get()) * 72 / page_width + 0.5));
    if (api.Recognize(nullptr) != 0) throw UserError("OCR failed on the page image");
    auto words = pixel_words(api);
    return to_word_boxes(words, pixGetWidth(pix.get()), pixGetHeight(pix.get()), page_width, page_height);
}

void OcrEngine::end() {
    std::unique_lock lock(mutex_);
    returned_.wait(lock, [&] { return static_cast<int>(idle_.size()) == started_; });
    for (auto& api : idle_) api->End();
    idle_.clear();
    started_ = 0;
}

OcrEngine& shared_ocr_engine() {
    static OcrEngine engine(core::settings().ocr_tessdata_dir, core::settings().ocr_traineddata_sha256);
    // Tesseract's own data cache is a static made during the first start, after this engine:
    // left to static destruction, it would go first while the engine still holds its entries.
    // A handler registered now runs before the cache's destructor.
    static const bool ends_at_exit = [] {
        try {
            engine.prewarm();
        } catch (const std::exception&) {
            // reported again on first use
        }
        return std::atexit([] { engine.end(); }) == 0;
    }();
    (void)ends_at_exit;
    return engine;
}

std::vector<OcrWordBox> recognize_word_boxes(std::span<const std::uint8_t> image, double page_width,
                                             double page_height) {
    return shared_ocr_engine().recognize(image, page_width, page_height);
}

std::string local_ocr_text(const std::vector<OcrWordBox>& boxes) {
    std::string text;
    for (const auto& line : group_lines(boxes)) {
        if (!text.empty()) text += '\n';
        text += line.text;
    }
    return text;
}

}  // namespace kelvra::ocr
