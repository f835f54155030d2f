#pragma once

namespace kelvra::host_bridge {

class Engine;

// Each area's commands live in host_bridge/commands_<area>.cpp; Engine registers them all.
void register_core_commands(Engine& engine);     // app, kv, frontend_ready, opener
void register_document_commands(Engine& engine);  // document.*
void register_storage_commands(Engine& engine);    // encryption, storage accounting, wipe
void register_text_commands(Engine& engine);       // page text, chunks, full-text index
void register_ai_commands(Engine& engine);          // AI service client, models, egress journal
void register_annotation_commands(Engine& engine);  // annotations.*
void register_editing_commands(Engine& engine);     // editor.*: page and document operations
void register_editing_drawing_commands(Engine& engine);  // editor.addWatermark, addRedactions, batchPiiRedact
void register_editing_notes_forms_commands(Engine& engine);  // editor.addAnnotations, addStickyNote, addFreehandPath, formFields, fillForm
void register_editing_text_commands(Engine& engine);     // editor.*: the text tools (regions, inline edits)
void register_editing_shrink_commands(Engine& engine);   // editor.compress, editor.reduceSize
void register_signing_commands(Engine& engine);  // editor.*Certificate, signPdf, scanSignatures
void register_editing_image_commands(Engine& engine);    // editor.addImage, addSignature
void register_pii_commands(Engine& engine);          // pii.*: detection, custom values, checked redaction
void register_sanitized_commands(Engine& engine);    // sanitized.*: sanitised copies of document text
void register_ocr_commands(Engine& engine);          // ocr.*: the OCR cache, scanned pages, searchable copy
void register_ocr_run_commands(Engine& engine);      // ocr.run, ocr.cancel
void register_panel_commands(Engine& engine);        // panel.*: the document panel's questions
void register_panel_document_commands(Engine& engine);  // panel.status, panel.profile, panel.summary
void register_panel_vision_commands(Engine& engine);    // panel.askVision and the vision section

}  // namespace kelvra::host_bridge
