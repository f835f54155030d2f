import { useCallback, useEffect, useRef, useState } from 'react';
import {
  Alert,
  Box,
  Button,
  Checkbox,
  Chip,
  CircularProgress,
  Collapse,
  Dialog,
  DialogActions,
  DialogContent,
  DialogTitle,
  LinearProgress,
  Stack,
  Typography,
} from '@mui/material';
import { messageOf } from './panelEngine';
import { sanitizedEngine, type PiiEntity, type SanitizationReview } from './sanitizedEngine';
import { PiiCategoryIcon } from '../privacy/PiiReviewList';

type Severity = 'error' | 'warning' | 'info' | 'success';
type ChipColor = Severity | 'default';
const riskColor = (risk: string): Severity => (risk === 'high' ? 'error' : risk === 'medium' ? 'warning' : risk === 'low' ? 'info' : 'success');
const chipColor = (color: string): ChipColor => (['error', 'warning', 'info', 'success'].includes(color) ? (color as ChipColor) : 'default');

type Scan = { phase: 'scanning' } | { phase: 'failed'; message: string } | { phase: 'done'; review: SanitizationReview };

function useSanitizeScan(open: boolean, fileHash: string) {
  const [scan, setScan] = useState<Scan>({ phase: 'scanning' });
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [expanded, setExpanded] = useState<Set<string>>(new Set());
  const run = useRef(0);
  const start = useCallback(() => {
    const id = ++run.current;
    setScan({ phase: 'scanning' });
    setSelected(new Set());
    setExpanded(new Set());
    sanitizedEngine.scan(fileHash).then(
      (review) => {
        if (id !== run.current) return;
        setScan({ phase: 'done', review });
        setSelected(new Set(review.selected));
        setExpanded(new Set(review.expanded));
      },
      (error: unknown) => id === run.current && setScan({ phase: 'failed', message: messageOf(error) || 'Failed to scan for PII' }),
    );
  }, [fileHash]);
  useEffect(() => {
    if (open) start();
    else run.current += 1;
  }, [open, start]);
  return { scan, selected, setSelected, expanded, setExpanded, retry: start };
}

function EntityGroup(props: {
  group: SanitizationReview['groups'][number];
  selected: Set<string>;
  open: boolean;
  onToggleOpen: () => void;
  onSelect: (values: string[], on: boolean) => void;
}) {
  const { group, selected } = props;
  const count = group.entities.filter((e) => selected.has(e.value)).length;
  const values = group.entities.map((e) => e.value);
  return (
    <Box role="group" aria-label={group.label} sx={{ border: 1, borderColor: 'divider', borderRadius: 1, mb: 1 }}>
      <Stack direction="row" alignItems="center" spacing={1} sx={{ px: 1.5, py: 0.5 }}>
        <Button size="small" onClick={props.onToggleOpen} sx={{ textTransform: 'none', flex: 1, justifyContent: 'flex-start' }}>
          <Box component="span" sx={{ display: 'inline-flex', mr: 0.75 }} aria-hidden>
            <PiiCategoryIcon type={group.type} />
          </Box>
          <Chip size="small" color={chipColor(group.color)} label={group.label} sx={{ mr: 1 }} />
          {`${count}/${group.entities.length}`}
        </Button>
        <Button size="small" onClick={() => props.onSelect(values, true)}>
          Select All
        </Button>
        <Button size="small" onClick={() => props.onSelect(values, false)}>
          Deselect All
        </Button>
      </Stack>
      <Collapse in={props.open}>
        {group.entities.map((entity: PiiEntity, i) => {
          const on = selected.has(entity.value);
          return (
            <Stack key={`${entity.value}-${entity.page}-${i}`} direction="row" alignItems="center" sx={{ px: 1.5 }}>
              <Checkbox size="small" checked={on} onChange={() => props.onSelect([entity.value], !on)} inputProps={{ 'aria-label': entity.value }} />
              <Box>
                <Typography sx={{ fontFamily: 'monospace', bgcolor: on ? 'warning.light' : 'transparent', px: 0.5 }}>{entity.value}</Typography>
                <Typography variant="caption" color="text.secondary">
                  Page {entity.page} • {Math.round(entity.confidence * 100)}% confidence
                </Typography>
              </Box>
            </Stack>
          );
        })}
      </Collapse>
    </Box>
  );
}

function ScanResult({ review, state }: { review: SanitizationReview; state: ReturnType<typeof useSanitizeScan> }) {
  const toggle = (set: Set<string>, items: string[], on: boolean) => {
    const next = new Set(set);
    for (const item of items) (on ? next.add(item) : next.delete(item));
    return next;
  };
  if (!review.hasPii) return <Alert severity="success">No personal information detected in this document.</Alert>;
  return (
    <>
      <Alert severity={riskColor(review.riskLevel)} sx={{ mb: 1 }}>
        Found {review.entities.length} potential PII item(s). Risk level:{' '}
        <Chip size="small" color={riskColor(review.riskLevel)} label={review.riskLevel.toUpperCase()} />
      </Alert>
      <Typography variant="body2" sx={{ mb: 1 }}>
        Review detected items below. Checked items will be redacted before sending to frontier models.
      </Typography>
      {review.groups.map((group) => (
        <EntityGroup
          key={group.type}
          group={group}
          selected={state.selected}
          open={state.expanded.has(group.type)}
          onToggleOpen={() => state.setExpanded((s) => toggle(s, [group.type], !s.has(group.type)))}
          onSelect={(values, on) => state.setSelected((s) => toggle(s, values, on))}
        />
      ))}
    </>
  );
}

/** "PII Sanitization": scans the document by itself, lets the user confirm, keeps the sanitised copy. */
export function SanitizeDialog(props: { open: boolean; fileHash: string; onCancel: () => void; onDone: () => void }) {
  const state = useSanitizeScan(props.open, props.fileHash);
  const [saving, setSaving] = useState(false);
  const [saveError, setSaveError] = useState<string | null>(null);
  const { scan } = state;
  const save = async () => {
    if (scan.phase !== 'done') return;
    setSaving(true);
    setSaveError(null);
    try {
      await sanitizedEngine.apply(props.fileHash, scan.review, [...state.selected]);
      props.onDone();
    } catch (error) {
      setSaveError(messageOf(error));
    } finally {
      setSaving(false);
    }
  };
  return (
    <Dialog open={props.open} onClose={props.onCancel} aria-labelledby="sanitize-title" maxWidth="sm" fullWidth>
      <DialogTitle id="sanitize-title">PII Sanitization</DialogTitle>
      <DialogContent>
        {scan.phase === 'scanning' && (
          <Box sx={{ textAlign: 'center', py: 3 }}>
            <CircularProgress />
            <Typography sx={{ mt: 2 }}>Scanning for Personal Information...</Typography>
            <Typography variant="body2" color="text.secondary">
              Using private Venice AI model - your data stays secure
            </Typography>
            <LinearProgress sx={{ mt: 2 }} />
          </Box>
        )}
        {scan.phase === 'failed' && (
          <Alert severity="error" action={<Button onClick={state.retry}>Retry</Button>}>
            {scan.message}
          </Alert>
        )}
        {scan.phase === 'done' && (
          <>
            <ScanResult review={scan.review} state={state} />
            <Typography variant="caption" color="text.secondary" component="p" sx={{ mt: 1 }}>
              Scanned using a private Venice model. Your document text never left Venice's secure servers.
            </Typography>
          </>
        )}
        {saveError && <Alert severity="error">{saveError}</Alert>}
      </DialogContent>
      <DialogActions>
        <Button onClick={props.onCancel}>Cancel</Button>
        {scan.phase === 'done' && (
          <Button variant="contained" disabled={saving} onClick={() => void save()}>
            {scan.review.hasPii ? `Sanitize & Continue (${state.selected.size} items)` : 'Continue (No PII Found)'}
          </Button>
        )}
      </DialogActions>
    </Dialog>
  );
}
