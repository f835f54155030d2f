import { useEffect, useRef, useState, type ChangeEvent, type KeyboardEvent, type MouseEvent } from 'react';
import { Alert, Box, Button, IconButton, Stack, Tooltip, Typography } from '@mui/material';
import UndoIcon from '@mui/icons-material/Undo';
import {
  convertedNote,
  nonAsciiWarning,
  resultLine,
  resultsHeading,
  resultsSeverity,
  runScreenFont,
  type EditResult,
  type TextItem,
} from './inlineText';

const OUTLINE = 'rgba(37, 99, 235, 0.25)';

/** A run's click target: faint dashed outline, or its pending text on white with a green border. */
export function ItemTarget({ item, pending, onOpen, onRevert }: { item: TextItem; pending: string | undefined; onOpen: () => void; onRevert: () => void }) {
  const [hover, setHover] = useState(false);
  const edited = pending !== undefined;
  return (
    <Box
      data-testid="inline-item"
      data-text={item.str}
      onClick={onOpen}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      sx={{
        position: 'absolute',
        left: item.x,
        top: item.y,
        // A pending edit grows to its new text so the white covers what it replaces and shows it.
        width: edited ? 'auto' : Math.max(item.width, 4),
        minWidth: Math.max(item.width, 4),
        height: item.height,
        cursor: 'text',
        border: edited ? '1px solid #16a34a' : `1px dashed ${hover ? 'rgba(37, 99, 235, 0.8)' : OUTLINE}`,
        bgcolor: edited ? '#fff' : hover ? 'rgba(37, 99, 235, 0.08)' : 'transparent',
        fontFamily: runScreenFont(item.fontName),
        fontSize: item.fontSize,
        lineHeight: 1,
        whiteSpace: 'pre',
        color: '#000',
        overflow: 'visible',
      }}
    >
      {edited && pending}
      {edited && hover && (
        <Tooltip title="Revert this edit">
          <IconButton
            size="small"
            aria-label="Revert this edit"
            onClick={(event) => {
              event.stopPropagation();
              onRevert();
            }}
            sx={{ position: 'absolute', top: -22, right: -4, p: 0.25, bgcolor: 'background.paper' }}
          >
            <UndoIcon sx={{ fontSize: 14 }} />
          </IconButton>
        </Tooltip>
      )}
    </Box>
  );
}

/** The input over a run being edited: Enter or leaving commits, Escape cancels. */
export function ItemInput({
  item,
  value,
  onChange,
  onCommit,
  onCancel,
}: {
  item: TextItem;
  value: string;
  onChange: (text: string) => void;
  onCommit: () => void;
  onCancel: () => void;
}) {
  const input = useRef<HTMLInputElement | null>(null);
  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);
  return (
    <Box
      component="input"
      ref={input}
      aria-label="Edit text"
      value={value}
      onChange={(event: ChangeEvent<HTMLInputElement>) => onChange(event.target.value)}
      onKeyDown={(event: KeyboardEvent<HTMLInputElement>) => {
        if (event.key === 'Enter') onCommit();
        if (event.key === 'Escape') {
          event.stopPropagation();
          onCancel();
        }
      }}
      onBlur={onCommit}
      onClick={(event: MouseEvent) => event.stopPropagation()}
      sx={{
        position: 'absolute',
        left: item.x,
        top: item.y - 2,
        width: Math.max(item.width, 40),
        height: item.height + 4,
        fontSize: item.fontSize,
        fontFamily: runScreenFont(item.fontName),
        border: '2px solid #2563eb',
        bgcolor: '#eff6ff',
        color: '#000',
        p: 0,
        m: 0,
        boxSizing: 'border-box',
        zIndex: 2,
      }}
    />
  );
}

export function EditingBar({ onCommit, onCancel }: { onCommit: () => void; onCancel: () => void }) {
  return (
    <Alert
      severity="info"
      action={
        <Stack direction="row" spacing={1}>
          <Button size="small" onMouseDown={(event) => event.preventDefault()} onClick={onCommit}>
            Commit
          </Button>
          <Button size="small" onMouseDown={(event) => event.preventDefault()} onClick={onCancel}>
            Cancel
          </Button>
        </Stack>
      }
    >
      Editing — press <strong>Enter</strong> to commit, <strong>Esc</strong> to cancel, or click outside to commit.
    </Alert>
  );
}

export function ResultsBox({ results }: { results: readonly EditResult[] }) {
  return (
    <Alert severity={resultsSeverity(results)} data-testid="inline-results">
      <Typography variant="subtitle2">{resultsHeading(results)}</Typography>
      {results.map((result, i) => {
        const converted = convertedNote(result);
        const warning = nonAsciiWarning(result);
        return (
          <Box key={i} sx={{ mt: 0.5 }}>
            <Typography variant="body2">{resultLine(result)}</Typography>
            {converted && (
              <Typography variant="caption" component="div" sx={{ pl: 2 }}>
                {converted}
              </Typography>
            )}
            {warning && (
              <Typography variant="caption" component="div" sx={{ pl: 2 }}>
                {warning}
              </Typography>
            )}
          </Box>
        );
      })}
    </Alert>
  );
}
