#pragma once
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

namespace kelvra::ocr {

// One recognised word in PDF points, origin at the bottom-left of the page as displayed; `y` is
// the bottom of the word. `confidence` is 0–100.
struct OcrWordBox {
    std::string text;
    double x = 0, y = 0, width = 0, height = 0;
    double confidence = 0;
};

// A word as the recogniser reports it: pixel box, top-left origin, y downwards.
struct PixelWord {
    std::string text;
    double confidence = 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Words under this confidence are dropped.
inline constexpr double kMinWordConfidence = 30;

// Pixel words of an image `image_width` × `image_height` as page boxes: texts trimmed, empty
// and low-confidence words dropped, boxes scaled to the page and flipped to a bottom-left origin.
std::vector<OcrWordBox> to_word_boxes(const std::vector<PixelWord>& words, int image_width, int image_height,
                                      double page_width, double page_height);

// The local OCR engine: Tesseract instances ("eng", default mode), each started on first need and
// reused, each recognising one image at a time. Up to `max_instances` run side by side, so that
// the OCR run's two pages in flight are recognised at once on a machine with two cores; a call
// that finds every instance busy waits for one. The trained data is checked against a SHA-256
// digest before an instance starts; a failed start is reported and tried again on the next call.
class OcrEngine {
public:
    OcrEngine(std::string tessdata_dir, std::string traineddata_sha256, int max_instances = default_instances());
    ~OcrEngine();
    OcrEngine(const OcrEngine&) = delete;
    OcrEngine& operator=(const OcrEngine&) = delete;

    // The OCR run's pages in flight, bounded by the machine's cores (at least 1).
    static int default_instances();

    // Starts one instance if none is running. Throws UserError when the trained data is missing,
    // does not match its digest or Tesseract cannot start.
    void prewarm();
    // Words of a PNG (or any image Leptonica reads) of a page `page_width` × `page_height` points.
    // Throws UserError when the image cannot be read or an instance cannot start. Thread-safe.
    std::vector<OcrWordBox> recognize(std::span<const std::uint8_t> image, double page_width, double page_height);

    // Stops every instance once none is in use (the next use starts them again).
    void end();

private:
    using Api = std::unique_ptr<tesseract::TessBaseAPI>;
    Api start_instance() const;  // the digest check and Tesseract's start, outside the lock
    Api acquire();
    void release(Api api);

    std::string dir_, sha256_;
    int max_instances_;
    std::mutex mutex_;
    std::condition_variable returned_;
    std::vector<Api> idle_;  // started instances not in use
    int started_ = 0;        // idle, in use, or being started
};

// The process's engine, with the trained data of the settings.
OcrEngine& shared_ocr_engine();

// recognize() on the process's engine.
std::vector<OcrWordBox> recognize_word_boxes(std::span<const std::uint8_t> image, double page_width,
                                             double page_height);

// A page's text from its words alone: lines as the searchable copy groups them, top to bottom,
// words left to right joined by one space, lines joined by line feeds.
std::string local_ocr_text(const std::vector<OcrWordBox>& boxes);

}  // namespace kelvra::ocr
