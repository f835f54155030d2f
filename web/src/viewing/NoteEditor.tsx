import { useCallback, useState } from 'react';
import { Alert, Snackbar } from '@mui/material';
import { deleteAnnotation, updateAnnotation } from '../annotations/api';
import type { PercentRect } from '../annotations/geometry';
import { DeleteNoteDialog, NoteDialog } from '../annotations/NoteDialogs';
import type { OverlayItem } from '../annotations/overlay';

type NoteDialogState = { mode: 'add'; page: number; rect: PercentRect } | { mode: 'edit'; item: OverlayItem } | null;

export interface NoteEditorOptions {
  fileHash: string;
  /** Stores a new note written for `rect` on `page`. */
  onAdd: (page: number, rect: PercentRect, text: string) => Promise<void>;
  /** A stored note was changed or deleted: the marks are listed again. */
  onStoredChange: () => void;
}

export interface NoteEditor {
  /** Opens "Add Note" for a place on a page. */
  openAdd: (page: number, rect: PercentRect) => void;
  /** Opens "Edit Note" for a stored note (marks still being saved have nothing to edit). */
  openEdit: (item: OverlayItem) => void;
  dialog: NoteDialogState;
  close: () => void;
  save: (text: string) => Promise<void>;
  deleteTarget: OverlayItem | null;
  askDelete: (item: OverlayItem | null) => void;
  deleting: boolean;
  confirmDelete: () => Promise<void>;
  deleteError: string | null;
  clearDeleteError: () => void;
}

/** The viewer's note dialogs: adding, editing and deleting a note, with a failed delete told. */
export function useNoteEditor({ fileHash, onAdd, onStoredChange }: NoteEditorOptions): NoteEditor {
  const [dialog, setDialog] = useState<NoteDialogState>(null);
  const [deleteTarget, setDeleteTarget] = useState<OverlayItem | null>(null);
  const [deleting, setDeleting] = useState(false);
  const [deleteError, setDeleteError] = useState<string | null>(null);

  const openAdd = useCallback((page: number, rect: PercentRect) => setDialog({ mode: 'add', page, rect }), []);
  const openEdit = useCallback((item: OverlayItem) => {
    if (item.dbId !== undefined) setDialog({ mode: 'edit', item });
  }, []);

  const save = async (text: string) => {
    if (!dialog) return;
    if (dialog.mode === 'add') {
      setDialog(null);
      await onAdd(dialog.page, dialog.rect, text);
      return;
    }
    const { item } = dialog;
    if (item.dbId === undefined) return;
    await updateAnnotation(item.dbId, {
      fileHash,
      page: item.pageIndex + 1,
      type: 'note',
      rect: { x: item.left, y: item.top, w: item.width, h: item.height },
      text,
    });
    setDialog(null);
    onStoredChange();
  };

  const confirmDelete = async () => {
    const target = deleteTarget;
    if (!target || target.dbId === undefined) return;
    setDeleting(true);
    try {
      await deleteAnnotation(target.dbId);
      setDeleteTarget(null);
      setDialog(null);
      onStoredChange();
    } catch (error) {
      console.error('Failed to delete annotation:', error);
      setDeleteError('Failed to delete annotation. Please try again.');
    } finally {
      setDeleting(false);
    }
  };

  return {
    openAdd,
    openEdit,
    dialog,
    close: () => setDialog(null),
    save,
    deleteTarget,
    askDelete: setDeleteTarget,
    deleting,
    confirmDelete,
    deleteError,
    clearDeleteError: () => setDeleteError(null),
  };
}

/** The dialogs of a note editor: the note, the delete confirmation and a failed delete's notice. */
export function NoteEditorDialogs({ editor }: { editor: NoteEditor }) {
  const { dialog, deleteTarget, deleteError } = editor;
  return (
    <>
      <NoteDialog
        open={dialog !== null}
        mode={dialog?.mode ?? 'add'}
        initialText={dialog?.mode === 'edit' ? (dialog.item.text ?? '') : ''}
        onSave={editor.save}
        onDelete={dialog?.mode === 'edit' ? () => editor.askDelete(dialog.item) : undefined}
        onClose={editor.close}
      />
      <DeleteNoteDialog
        open={deleteTarget !== null}
        text={deleteTarget?.text ?? ''}
        busy={editor.deleting}
        onConfirm={() => void editor.confirmDelete()}
        onCancel={() => editor.askDelete(null)}
      />
      <Snackbar open={deleteError !== null} autoHideDuration={6000} onClose={editor.clearDeleteError} anchorOrigin={{ vertical: 'top', horizontal: 'center' }}>
        <Alert severity="error" onClose={editor.clearDeleteError} variant="filled">
          {deleteError}
        </Alert>
      </Snackbar>
    </>
  );
}
