#include "editing/form_fields.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>

#include "core/user_error.h"
#include "editing/edit_document.h"
#include "pdf/mupdf_handles.h"

namespace kelvra::editing {

namespace {

using pdf::MupdfDrop;
using pdf::MupdfPtr;

struct PageDrop {
    fz_context* ctx;
    void operator()(pdf_page* p) const noexcept { fz_drop_page(ctx, &p->super); }
};
using PageHold = std::unique_ptr<pdf_page, PageDrop>;

// Whether the document lists any form field; one without is answered without loading its pages
// (the viewer asks for every document it opens).
bool has_fields(const EditDocument& doc) {
    int count = 0;
    mupdf(doc.ctx(), [&](fz_context* c) {
        count = pdf_array_len(c, pdf_dict_getp(c, pdf_trailer(c, doc.doc()), "Root/AcroForm/Fields"));
    });
    return count > 0;
}

// Every page of the document, loaded: widgets live as long as their page.
std::vector<PageHold> load_pages(const EditDocument& doc) {
    std::vector<PageHold> pages;
    if (!has_fields(doc)) return pages;
    for (int i = 0; i < doc.page_count(); ++i) {
        pdf_page* page = nullptr;
        mupdf(doc.ctx(), [&](fz_context* ctx) { page = pdf_load_page(ctx, doc.doc(), i); });
        pages.emplace_back(page, PageDrop{doc.ctx()});
    }
    return pages;
}

const char* kind_of(int widget_type) {
    switch (widget_type) {
        case PDF_WIDGET_TYPE_TEXT: return "text";
        case PDF_WIDGET_TYPE_CHECKBOX: return "checkbox";
        case PDF_WIDGET_TYPE_RADIOBUTTON: return "radio";
        case PDF_WIDGET_TYPE_COMBOBOX: return "dropdown";
        default: return nullptr;  // push buttons, list boxes, signatures
    }
}

// A field as found, with the widgets that show it (valid while the pages are loaded).
struct FoundField {
    FormField field;
    pdf_obj* object = nullptr;  // the field dictionary (the terminal field, parent of its widgets)
    std::vector<pdf_annot*> annots;
    std::vector<std::string> export_values;  // dropdown: the value stored for each option
    std::string on_state;                    // check box: the name of its checked state
};

// The display texts (or export values) of a choice widget's options.
std::vector<std::string> choice_options(fz_context* ctx, pdf_annot* w, int exportval) {
    int n = 0;
    mupdf(ctx, [&](fz_context* c) { n = pdf_choice_widget_options(c, w, exportval, nullptr); });
    std::vector<const char*> raw(static_cast<std::size_t>(std::max(n, 0)));
    if (n > 0) mupdf(ctx, [&](fz_context* c) { pdf_choice_widget_options(c, w, exportval, raw.data()); });
    std::vector<std::string> out;
    for (const char* o : raw) out.emplace_back(o ? o : "");
    return out;
}

std::vector<FoundField> find_fields(const EditDocument& doc, const std::vector<PageHold>& pages) {
    fz_context* ctx = doc.ctx();
    std::vector<FoundField> found;
    std::map<std::string, std::size_t> by_name;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        for (pdf_annot* w = pdf_first_widget(ctx, pages[p].get()); w; w = pdf_next_widget(ctx, w)) {
            int type = 0, flags = 0;
            char* name = nullptr;
            const char* value = nullptr;
            const char* on = nullptr;
            fz_rect r = fz_empty_rect;
            pdf_obj* obj = nullptr;
            mupdf(ctx, [&](fz_context* c) {
                obj = pdf_annot_obj(c, w);
                type = pdf_widget_type(c, w);
                name = pdf_field_name(c, obj);
                value = pdf_field_value(c, obj);
                flags = pdf_field_flags(c, obj);
                r = pdf_bound_widget(c, w);
                if (type == PDF_WIDGET_TYPE_CHECKBOX || type == PDF_WIDGET_TYPE_RADIOBUTTON)
                    on = pdf_to_name(c, pdf_button_field_on_state(c, obj));
            });
            MupdfPtr<char> hold(name, MupdfDrop{ctx});
            const char* kind = kind_of(type);
            if (!kind || !name || !*name) continue;

            auto [it, added] = by_name.try_emplace(name, found.size());
            if (added) {
                FoundField f;
                f.field.name = name;
                f.field.type = kind;
                f.field.value = value ? value : "";
                f.field.multiline = type == PDF_WIDGET_TYPE_TEXT && (flags & PDF_TX_FIELD_IS_MULTILINE);
                // The widget's own dictionary is the field when it has a name of its own, else its parent.
                mupdf(ctx, [&](fz_context* c) {
                    f.object = pdf_dict_get(c, obj, PDF_NAME(T)) ? obj : pdf_dict_get(c, obj, PDF_NAME(Parent));
                });
                if (type == PDF_WIDGET_TYPE_COMBOBOX) {
                    f.field.options = choice_options(ctx, w, 0);
                    f.export_values = choice_options(ctx, w, 1);
                }
                if (type == PDF_WIDGET_TYPE_CHECKBOX) {
                    f.on_state = on ? on : "Yes";
                    f.field.value = f.field.value.empty() || f.field.value == "Off" ? "Off" : "On";
                }
                found.push_back(std::move(f));
            }
            FoundField& f = found[it->second];
            if (f.field.type != kind) continue;  // a widget that contradicts its field's kind
            if (type == PDF_WIDGET_TYPE_RADIOBUTTON && on && std::find(f.field.options.begin(), f.field.options.end(), on) == f.field.options.end())
                f.field.options.emplace_back(on);
            f.annots.push_back(w);
            f.field.widgets.push_back({static_cast<int>(p), r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0});
        }
    }
    return found;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The value to store for `v` in `f`, or nothing when the field does not take it.
std::optional<std::string> stored_value(const FoundField& f, const FieldValue& v) {
    const std::string& type = f.field.type;
    if (type == "checkbox") {
        std::optional<bool> checked = v.checked;
        if (!checked) {
            const std::string t = lower(v.text);
            if (v.text == f.on_state || t == "on" || t == "yes" || t == "true" || t == "1") checked = true;
            else if (t == "off" || t == "no" || t == "false" || t == "0") checked = false;
        }
        if (!checked) return std::nullopt;
        return *checked ? f.on_state : std::string("Off");
    }
    if (v.checked) return std::nullopt;
    if (type == "text") return v.text;
    if (type == "radio") {
        if (std::find(f.field.options.begin(), f.field.options.end(), v.text) == f.field.options.end()) return std::nullopt;
        return v.text;
    }
    // dropdown: an option by its display text or its export value; the export value is stored
    for (std::size_t i = 0; i < f.field.options.size(); ++i)
        if (f.field.options[i] == v.text || (i < f.export_values.size() && f.export_values[i] == v.text))
            return i < f.export_values.size() ? f.export_values[i] : f.field.options[i];
    return std::nullopt;
}

std::string shown(const FieldValue& v) { return v.checked ? (*v.checked ? "true" : "false") : v.text; }

// A form that asks readers to make their own appearances (/NeedAppearances) gets them made here
// instead, for every text and choice widget, and the request is dropped: readers then show the
// appearances just written rather than their own attempt, which some get wrong (a drop-down's value
// left out, a radio's mark drawn in a font they lack).
void settle_appearances(const EditDocument& doc, const std::vector<PageHold>& pages) {
    fz_context* ctx = doc.ctx();
    pdf_obj* acroform = nullptr;
    bool requested = false;
    mupdf(ctx, [&](fz_context* c) {
        acroform = pdf_dict_getp(c, pdf_trailer(c, doc.doc()), "Root/AcroForm");
        requested = pdf_to_bool(c, pdf_dict_gets(c, acroform, "NeedAppearances"));
    });
    if (!requested) return;
    for (const auto& page : pages) {
        mupdf(ctx, [&](fz_context* c) {
            for (pdf_annot* w = pdf_first_widget(c, page.get()); w; w = pdf_next_widget(c, w)) {
                const int type = pdf_widget_type(c, w);
                if (type != PDF_WIDGET_TYPE_TEXT && type != PDF_WIDGET_TYPE_COMBOBOX && type != PDF_WIDGET_TYPE_LISTBOX) continue;
                pdf_annot_request_resynthesis(c, w);
                pdf_update_annot(c, w);
            }
        });
    }
    mupdf(ctx, [&](fz_context* c) { pdf_dict_dels(c, acroform, "NeedAppearances"); });
}

}  // namespace

std::vector<FormField> detect_form_fields(const Bytes& pdf) {
    EditDocument doc = EditDocument::load(pdf);
    auto pages = load_pages(doc);
    std::vector<FormField> out;
    for (auto& f : find_fields(doc, pages)) out.push_back(std::move(f.field));
    return out;
}

FilledForm fill_form(const Bytes& pdf, const std::vector<FieldValue>& values) {
    EditDocument doc = EditDocument::load(pdf);
    fz_context* ctx = doc.ctx();
    FilledForm result;
    {
        auto pages = load_pages(doc);
        auto fields = find_fields(doc, pages);
        auto field_named = [&](const std::string& name) -> FoundField* {
            for (auto& f : fields)
                if (f.field.name == name) return &f;
            return nullptr;
        };
        std::string unknown;
        for (const auto& v : values)
            if (!field_named(v.name)) unknown += (unknown.empty() ? "" : ", ") + v.name;
        if (!unknown.empty()) throw UserError("Unknown form field: " + unknown);

        for (const auto& v : values) {
            if (!v.checked && v.text.empty()) continue;
            FoundField& f = *field_named(v.name);
            auto stored = stored_value(f, v);
            int accepted = 0;
            if (stored && f.object) {
                const bool choice = f.field.type == "dropdown";
                const bool button = f.field.type == "checkbox" || f.field.type == "radio";
                mupdf(ctx, [&](fz_context* c) {
                    accepted = pdf_set_field_value(c, doc.doc(), f.object, stored->c_str(), 1);
                    // MuPDF stores a button's state as a text string; readers expect the state's name.
                    if (button) pdf_dict_put_name(c, f.object, PDF_NAME(V), stored->c_str());
                    // A stale selected index would contradict the new value in some readers.
                    if (choice) pdf_dict_del(c, f.object, PDF_NAME(I));
                    for (pdf_annot* w : f.annots) {
                        // Buttons switch between the appearances they have; texts get new ones.
                        if (!button) pdf_annot_request_resynthesis(c, w);
                        pdf_update_annot(c, w);
                    }
                });
            }
            if (!accepted) result.rejected.push_back("Could not fill field \"" + v.name + "\" with value \"" + shown(v) + "\"");
        }
        settle_appearances(doc, pages);
    }
    result.pdf = doc.save();
    return result;
}

}  // namespace kelvra::editing
