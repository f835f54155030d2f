/*
 * Finds the text and look of a boxed region in a model's answer, and swaps boxed text for new text
 * in a PDF. For a replacement, the boxes are first flattened out of the page and the new text is
 * drawn on the flattened result; in the other order flattening would wipe the new text too. Boxes
 * are converted to user space twice, once for the input and once for the flattened file, since the
 * two can differ. Font programs come from fontconfig through a cache that lasts as long as the
 * process.
 */
#include "editing/text_regions.h"

#include <fontconfig/fontconfig.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "editing/redaction.h"
#include "pdf/pdf_document.h"

namespace kelvra::editing {

namespace {

// Flattened pages are drawn at the resolution redaction uses.
constexpr double kFlattenDpi = 150;

std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    // A non-blank character exists here, so the second search can't fail.
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// Exact, case-sensitive match; these names skip the installed font lookup.
bool is_standard_family(const std::string& family) {
    return family == "Helvetica" || family == "Times-Roman" || family == "Courier";
}

// A file that can't be opened gives empty bytes, which callers treat like a font that isn't
// installed.
Bytes read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The installed file of `family` closest to a regular, upright face of normal width, by fontconfig's list (which
// compares family names without regard to case); empty when none is installed.
Bytes find_installed_font(const std::string& family) {
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return {};
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcObjectSet* fields = FcObjectSetBuild(FC_FILE, FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_FONTFORMAT, nullptr);
    FcFontSet* found = FcFontList(config, pattern, fields);
    std::string best;
    int best_cost = 1 << 30;
    for (int i = 0; found && i < found->nfont; ++i) {
        FcPattern* font = found->fonts[i];
        FcChar8* file = nullptr;
        FcChar8* format = nullptr;
        // These defaults stand when a font doesn't report the property, so it counts as regular,
        // upright and of normal width.
        int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN, width = FC_WIDTH_NORMAL;
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
        // TrueType and OpenType (CFF) programs only: what a PDF font can embed.
        if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) == FcResultMatch) {
            const std::string f = reinterpret_cast<const char*>(format);
            if (f != "TrueType" && f != "CFF") continue;
        }
        FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(font, FC_SLANT, 0, &slant);
        FcPatternGetInteger(font, FC_WIDTH, 0, &width);
        // Lower is closer to regular. Upright bold (weight 200 against 80) costs 120, while a
        // regular italic costs 1000, so bold wins over italic. On a tie the first font listed
        // stays.
        const int cost = std::abs(weight - FC_WEIGHT_REGULAR) + 4 * std::abs(width - FC_WIDTH_NORMAL) +
                         (slant == FC_SLANT_ROMAN ? 0 : 1000);
        if (cost < best_cost) {
            best_cost = cost;
            // Copied, because the string belongs to the font set destroyed below.
            best = reinterpret_cast<const char*>(file);
        }
    }
    if (found) FcFontSetDestroy(found);
    FcObjectSetDestroy(fields);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return best.empty() ? Bytes{} : read_file(best.c_str());
}

}  // namespace

// The keys and the font words here must match what parse_region_reading looks for; changing one
// side alone makes fields fall back to their defaults.
std::string region_reading_prompt() {
    return "Analyze this text image and respond in this exact JSON format:\n"
           "{\n"
           "  \"text\": \"the exact text content, preserve line breaks\",\n"
           "  \"font\": \"serif\" or \"sans-serif\" or \"monospace\",\n"
           "  \"bold\": true or false,\n"
           "  \"estimatedSize\": number (approximate point size)\n"
           "}\n"
           "\n"
           "Read the text exactly as it appears. For font, determine if it's serif (like Times), sans-serif (like "
           "Arial/Helvetica), or monospace (like Courier). Return ONLY the JSON, no other text.";
}

RegionReading parse_region_reading(const std::string& answer) {
    const std::string text = trimmed(answer);
    RegionReading whole{text, "Roboto", 12};
    const auto open = text.find('{');
    const auto close = text.rfind('}');
    // Taking the outermost braces drops any prose or code fence around the JSON.
    if (open == std::string::npos || close == std::string::npos || close < open) return whole;
    // With exceptions off, malformed JSON gives a discarded value, which fails the object test
    // below.
    const nlohmann::json j = nlohmann::json::parse(text.substr(open, close - open + 1), nullptr, false);
    if (!j.is_object()) return whole;
    // Each field starts at its default and is replaced on its own, so one missing or mistyped
    // field doesn't spoil the others.
    RegionReading r{text, "Roboto", 12};
    if (auto it = j.find("text"); it != j.end() && it->is_string()) r.text = it->get<std::string>();
    if (auto it = j.find("font"); it != j.end() && it->is_string()) {
        const std::string font = it->get<std::string>();
        if (font == "serif") r.font = "Merriweather";
        if (font == "monospace") r.font = "Roboto Mono";
    }
    if (auto it = j.find("estimatedSize"); it != j.end() && it->is_number()) {
        const double size = it->get<double>();
        // The range is tested before rounding: 11.6 becomes 12, but 5.8 is rejected and leaves 12
        // rather than 6.
        if (size >= 6 && size <= 72) r.fontSize = static_cast<int>(std::lround(size));
    }
    return r;
}

Bytes installed_font_program(const std::string& family) {
    static std::mutex mutex;
    static std::map<std::string, Bytes> cache;
    // Held during the lookup too, so concurrent callers wait instead of searching for the same
    // family twice.
    const std::lock_guard lock(mutex);
    auto it = cache.find(family);
    // Misses are cached as empty bytes, so a font installed later isn't seen until the program
    // restarts.
    if (it == cache.end()) it = cache.emplace(family, family.empty() ? Bytes{} : find_installed_font(family)).first;
    return it->second;
}

ShownTextResult replaceTextRegionsRemovingOld(const Bytes& pdf, const std::vector<ShownTextEdit>& edits) {
    ShownTextResult out;
    std::vector<const ShownTextEdit*> kept;
    std::vector<DrawnRect> boxes;  // top-based, as user_space_rects takes them
    {
        const pdf::PdfDocument viewer(std::make_shared<const Bytes>(pdf));
        for (const ShownTextEdit& e : edits) {
            if (e.pageIndex < 0 || e.pageIndex >= viewer.page_count()) continue;
            // Flips the lower-left origin to a top-based one: on a page 800 high, a box at y 700
            // with height 20 has its top at 80.
            const double top = viewer.page_info(e.pageIndex).height - e.y - e.height;
            boxes.push_back({e.pageIndex, e.x, top, e.width, e.height});
            // Pushed together with boxes, so index i means the same edit in both; the pointers
            // refer into the caller's edits.
            kept.push_back(&e);
        }
    }
    if (kept.empty()) {
        out.pdf = replaceTextRegionsBatch(pdf, {});
        return out;
    }
    // White boxes: what lay under them is gone from the picture and from the text layer. Only the
    // box itself, and only glyphs centred in it: closely set neighbouring lines reach into a box
    // drawn snugly around a line.
    RedactionMap map;
    for (const RedactionRect& r : user_space_rects(pdf, boxes)) map[r.pageIndex].replaced.push_back(r.rect);
    const Bytes flat = flattenRedactedPages(pdf, map, kFlattenDpi, DocumentMetadata::Keep);

    // A flattened page shows the same area upright; the boxes are found again in its user space.
    const std::vector<RedactionRect> placed = user_space_rects(flat, boxes);
    std::vector<TextRegionEdit> regions;
    // Relies on user_space_rects returning one rectangle per box, in the order given.
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const ShownTextEdit& e = *kept[i];
        TextRegionEdit r;
        r.pageIndex = e.pageIndex;
        r.x = placed[i].rect.x;
        r.y = placed[i].rect.y;
        r.width = placed[i].rect.width;
        r.height = placed[i].rect.height;
        r.newText = e.newText;
        r.fontSize = e.fontSize;
        r.fontFamily = e.fontFamily;
        if (!is_standard_family(e.fontFamily)) {
            r.customFontBytes = installed_font_program(e.fontFamily);
            if (r.customFontBytes.empty()) {
                r.fontFamily = "Helvetica";
                // Added once per edit, so a family used by several edits can appear more than
                // once.
                out.fallbackFonts.push_back(e.fontFamily);
            }
        }
        regions.push_back(std::move(r));
    }
    out.pdf = replaceTextRegionsBatch(flat, regions);
    return out;
}

}  // namespace kelvra::editing
