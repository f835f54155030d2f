#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelvra::ai {

class AiClient;

// The panel's vision path: pages rendered as images and asked about with askVision, either a
// whole image-only document (its first pages, always with the recommended vision model) or one
// page with the model the user picked.

// A page rendered for the AI: a PNG data URL and its size in pixels.
struct PageImage {
    int page = 1;
    std::string dataUrl;
    int width = 0;  // pixels
    int height = 0;
    // The page as drawn, in points: the pixel size over the scale, except where the pixel cap
    // drew a large page smaller.
    double widthPt = 0;
    double heightPt = 0;
};

// Renders a 1-based page at a scale; nothing when the page is outside the document or fails.
using PageRenderer = std::function<std::optional<PageImage>(int page, double scale)>;

inline constexpr int kVisionDocumentPages = 8;
inline constexpr double kVisionDocumentScale = 1.5;
inline constexpr double kPageImageScale = 2;
inline constexpr double kPageImageTemperature = 0.3;

struct VisionAnswer {
    std::string answer;
    std::vector<int> citedPages;
    std::string model;
    std::vector<int> pages;  // the pages sent
};

struct VisionQuestion {
    std::string fileHash;
    std::string question;
    double temperature = 0.3;
};

// "rendering" while the pages are drawn, "analyzing" while the service answers.
using VisionPhase = std::function<void(const char* phase)>;

// Renders pages 1..min(pageCount, 8) at 1.5 and asks the recommended vision model. Failures are
// UserErrors: "Could not render any pages to images", the service's message or "Vision analysis
// failed". The caller reports the "idle" phase.
VisionAnswer ask_vision_document(AiClient& client, const VisionQuestion& q, int pageCount, const PageRenderer& render,
                                 const VisionPhase& on_phase);

// One page image asked about with `model` (temperature 0.3, 16,000 tokens). Failures as above.
VisionAnswer analyze_page_image(AiClient& client, const std::string& fileHash, const PageImage& image,
                                const std::string& question, const std::string& model);

// The pixel size of a PNG (from its header); nothing when the bytes are not one.
std::optional<std::pair<int, int>> png_size(const std::string& png);

}  // namespace kelvra::ai
