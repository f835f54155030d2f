import { useEffect, useRef, useState } from 'react';
import { Alert, Box, Button, Chip, CircularProgress, Stack, Typography } from '@mui/material';
import { downloadBlob } from '../bridge';
import { pageImage, type PageImage } from '../privacy/api';
import { blobUrl } from './api';
import { clampPage, errorText } from './pageOps';
import { ToolMessages, useSingleRun } from './ToolParts';
import type { EditToolProps } from './toolProps';
import { EditingBar, ItemInput, ItemTarget, ResultsBox } from './InlineTextParts';
import {
  commitEdit,
  editTextInline,
  INLINE_SCALE,
  inlineEditName,
  NOTHING_APPLIED,
  pendingChipLabel,
  pendingKey,
  revertEdit,
  saveButtonLabel,
  textItems,
  type EditResult,
  type PageItems,
  type PendingEdits,
  type TextItem,
} from './inlineText';

/** The page at the tool's scale and its text items, reloaded with the file or the page. */
function usePageItems(blob: string | undefined, page: number) {
  const [image, setImage] = useState<PageImage | null>(null);
  const [items, setItems] = useState<PageItems | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    if (!blob) return;
    let current = true;
    setImage(null);
    setItems(null);
    setError(null);
    Promise.all([pageImage(blob, page, INLINE_SCALE), textItems(blob, page)]).then(
      ([nextImage, nextItems]) => {
        if (!current) return;
        setImage(nextImage);
        setItems(nextItems);
      },
      (reason: unknown) => current && setError(errorText(reason, 'Failed to render page')),
    );
    return () => {
      current = false;
    };
  }, [blob, page]);
  return { image, items, error };
}

interface Editing {
  item: TextItem;
  text: string;
}

export function PdfEditTextInline({ file, pageCount, currentPage, onEdited, onSwitchTool }: EditToolProps) {
  const [page, setPage] = useState(() => clampPage(currentPage, pageCount));
  const [pending, setPending] = useState<PendingEdits>({});
  const [editing, setEditingState] = useState<Editing | null>(null);
  const editingRef = useRef<Editing | null>(null);
  const [results, setResults] = useState<EditResult[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, runOnce] = useSingleRun();
  const { image, items, error: loadError } = usePageItems(file?.blob, page);

  useEffect(() => setPage((p) => Math.min(p, Math.max(1, pageCount))), [pageCount]);

  if (!file) return <Alert severity="info">Please load a PDF file first</Alert>;

  const setEditing = (next: Editing | null) => {
    editingRef.current = next;
    setEditingState(next);
  };
  const commit = () => {
    const open = editingRef.current;
    if (!open) return;
    setPending((p) => commitEdit(p, page, open.item, open.text));
    setEditing(null);
  };
  const openItem = (item: TextItem) => {
    commit();
    setEditing({ item, text: pending[pendingKey(page, item.index)]?.newText ?? item.str });
  };
  const changePage = (next: number) => {
    commit();
    setPage(next);
  };

  const edits = Object.values(pending);
  const save = () =>
    runOnce(async () => {
      commit();
      setError(null);
      try {
        const name = inlineEditName(file.name);
        const saved = await editTextInline(file.blob, edits, name);
        setResults(saved.results);
        if (!saved.document) {
          setError(NOTHING_APPLIED);
          return;
        }
        downloadBlob(saved.document.blob, name);
        await onEdited(saved.document);
      } catch (reason) {
        setError(errorText(reason, 'Save failed'));
      }
    });

  const list = items?.items ?? [];
  return (
    <Stack spacing={2}>
      <Box>
        <Typography variant="subtitle1" sx={{ fontWeight: 700 }}>
          Edit Text — inline (beta)
        </Typography>
        <Typography variant="body2" color="text.secondary">
          Click any word to edit it in place. The change shows immediately. Hit <strong>Save</strong> to commit edits into the PDF — the new text
          lands in the actual text layer (searchable + selectable) using the page&apos;s original font.
        </Typography>
      </Box>
      {items && list.length === 0 && (
        <Alert
          severity="info"
          action={
            <Button size="small" onClick={() => onSwitchTool('text')}>
              Switch to Edit Region
            </Button>
          }
        >
          This page has no selectable text layer (likely a scan or image-only PDF). Use Edit Region instead to redact-and-replace on this page.
        </Alert>
      )}
      <Stack direction="row" spacing={1} alignItems="center" flexWrap="wrap" useFlexGap>
        <Button size="small" disabled={page <= 1} onClick={() => changePage(page - 1)}>
          Prev
        </Button>
        <Typography variant="body2">
          Page {page} / {pageCount}
        </Typography>
        <Button size="small" disabled={page >= pageCount} onClick={() => changePage(page + 1)}>
          Next
        </Button>
        <Chip size="small" label={`${list.length} items on page`} />
        <Chip
          size="small"
          color={edits.length > 0 ? 'primary' : 'default'}
          label={pendingChipLabel(edits.length)}
          onDelete={
            edits.length > 0
              ? () => {
                  setEditing(null);
                  setPending({});
                  setResults(null);
                }
              : undefined
          }
        />
      </Stack>
      {editing && <EditingBar onCommit={commit} onCancel={() => setEditing(null)} />}
      <Box sx={{ maxHeight: '70vh', overflow: 'auto', border: 1, borderColor: 'divider', borderRadius: 1, bgcolor: 'action.hover' }}>
        {!image && !loadError && (
          <Box sx={{ display: 'flex', justifyContent: 'center', p: 4 }}>
            <CircularProgress size={28} aria-label="Rendering page" />
          </Box>
        )}
        {image && (
          <Box data-testid="inline-page" sx={{ position: 'relative', width: image.width * INLINE_SCALE, height: image.height * INLINE_SCALE }}>
            <Box component="img" src={blobUrl(image.blob)} alt={`Page ${page}`} draggable={false} sx={{ display: 'block', width: '100%', height: '100%' }} />
            {list.map((item) =>
              editing?.item.index === item.index ? (
                <ItemInput
                  key={item.index}
                  item={item}
                  value={editing.text}
                  onChange={(text) => setEditing({ item, text })}
                  onCommit={commit}
                  onCancel={() => setEditing(null)}
                />
              ) : (
                <ItemTarget
                  key={item.index}
                  item={item}
                  pending={pending[pendingKey(page, item.index)]?.newText}
                  onOpen={() => openItem(item)}
                  onRevert={() => setPending((p) => revertEdit(p, page, item.index))}
                />
              ),
            )}
          </Box>
        )}
      </Box>
      {edits.length > 0 && (
        <Stack spacing={0.5}>
          <Button variant="contained" disabled={busy} onClick={() => void save()} startIcon={busy ? <CircularProgress size={16} color="inherit" /> : undefined}>
            {busy ? 'Saving…' : saveButtonLabel(edits.length)}
          </Button>
          <Typography variant="caption" color="text.secondary">
            Downloads as <code>&lt;name&gt;_inline-edited.pdf</code>. Original file is unchanged.
          </Typography>
        </Stack>
      )}
      {results && <ResultsBox results={results} />}
      <ToolMessages error={error ?? loadError} onCloseError={() => setError(null)} />
    </Stack>
  );
}
