#pragma once
#include <optional>
#include <string>
#include <vector>

namespace kelvra::pdf {

class PdfPage;

// A form-field widget annotation of a page.
struct Widget {
    std::string fieldName;  // fully qualified ("address.city"); empty when the field has none
    std::string fieldType;  // "text", "checkbox", "radiobutton", "combobox", "listbox", "button", "signature" or ""
    // The field's value (/V, inherited): absent, one text, or several for a multiple selection.
    // Names come as their text ("Yes", "Off").
    std::optional<std::vector<std::string>> value;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // /Rect, PDF user space
};

// The page's widget annotations in /Annots order. Throws UserError when they cannot be read.
std::vector<Widget> widgets(const PdfPage& page);

}  // namespace kelvra::pdf
