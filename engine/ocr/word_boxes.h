#pragma once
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

// The local OCR engine: one Tesseract instance ("eng", default mode) started on first use and
// reused; it recognises one image at a time. Its trained data is checked against a SHA-256
// digest before the engine is first started; a failed start is reported and tried again on the
// next call.
class OcrEngine {
public:
    OcrEngine(std::string tessdata_dir, std::string traineddata_sha256);
    ~OcrEngine();
    OcrEngine(const OcrEngine&) = delete;
    OcrEngine& operator=(const OcrEngine&) = delete;

    // Starts the engine if it is not running. Throws UserError when the trained data is missing,
    // does not match its digest or Tesseract cannot start.
    void prewarm();
    // Words of a PNG (or any image Leptonica reads) of a page `page_width` × `page_height` points.
    // Throws UserError when the image cannot be read or the engine cannot start.
    std::vector<OcrWordBox> recognize(std::span<const std::uint8_t> image, double page_width, double page_height);

    // Stops the engine (the next use starts it again).
    void end();

private:
    void start_locked();

    std::string dir_, sha256_;
    std::mutex mutex_;
    std::unique_ptr<tesseract::TessBaseAPI> api_;  // set once started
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
