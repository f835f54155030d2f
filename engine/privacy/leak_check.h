#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.h"

// The check every text redaction ends with: the result is read again the way any reader would
// read it (page text, annotations, form values, bookmarks, document information, XMP metadata)
// and refused while a redacted value can still be found in it.
namespace kelvra::privacy {

// A redacted value still present, and where ("page 2", "an annotation on page 1", "a form
// field", "a bookmark", "the document information", "the XMP metadata").
struct Leak {
    std::string value;
    std::string place;
};

// Whether `value` occurs in `text` as it would be read: NFKC (ligatures split), case, white space,
// hyphens and soft hyphens ignored, so a value split over runs or lines, or hyphenated at a line
// end, is still found. The hit must start and end at a word boundary where the value does, so
// "Ann" is not found in "Annual".
bool text_reveals(std::string_view text, std::string_view value);

// Every place of `pdf` where one of `values` is still found; blank values are ignored.
std::vector<Leak> find_leaks(const core::Bytes& pdf, const std::vector<std::string>& values);

// The user's message for a refused document (leaks) and for values that were never placed on
// a page (not_located); empty when there is neither.
std::string leak_message(const std::vector<Leak>& leaks, const std::vector<std::string>& not_located);

// Throws UserError with leak_message when `pdf` still shows one of `values`.
void check_redacted(const core::Bytes& pdf, const std::vector<std::string>& values,
                    const std::vector<std::string>& not_located);

}  // namespace kelvra::privacy
