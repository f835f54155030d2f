#pragma once
#include <optional>
#include <string>
#include <vector>

#include "core/bytes.h"

namespace kelvra::editing {

using core::Bytes;

// The interactive form of a document: the fields a user can fill in place (text fields, check
// boxes, radio groups, drop-down lists) and a filled copy written through MuPDF's form code, which
// regenerates the changed widgets' appearances so that every reader shows the new values.

// One widget of a field, placed as the page is shown: points from the top-left corner of the
// page's crop box, the page's own rotation applied (the coordinates of the rendered page).
struct FieldWidget {
    int pageIndex = 0;
    double x = 0, y = 0, width = 0, height = 0;
};

struct FormField {
    std::string name;  // the field's full name ("address.city")
    std::string type;  // "text", "checkbox", "radio" or "dropdown"
    // radio: the group's export values; dropdown: each option's display text.
    std::vector<std::string> options;
    // The stored value: the text, the chosen option or export value; check boxes: "On" or "Off".
    std::string value;
    bool multiline = false;  // text fields
    std::vector<FieldWidget> widgets;  // in page order
};

// The fields of the document in order of their first widget; push buttons, list boxes, signature
// fields and widgets without a field name are not listed. Throws UserError when the document
// cannot be opened.
std::vector<FormField> detect_form_fields(const Bytes& pdf);

// A value for the field `name`: `checked` for a check box, else `text`. A check box also takes a
// text: its export value or on/off (yes/no, true/false, 1/0).
struct FieldValue {
    std::string name;
    std::optional<bool> checked;
    std::string text;
};

struct FilledForm {
    Bytes pdf;
    // The values no field accepted (a text for a check box, a radio or drop-down value that is
    // not one of its options), each as "Could not fill field "name" with value "value"".
    std::vector<std::string> rejected;
};

// A copy of the document with the values written in. Empty texts are skipped; fields that are not
// given keep their stored values. Names that match no listed field fail the whole call with
// "Unknown form field: a, b" (naming each, in the order given) and nothing is written.
FilledForm fill_form(const Bytes& pdf, const std::vector<FieldValue>& values);

}  // namespace kelvra::editing
