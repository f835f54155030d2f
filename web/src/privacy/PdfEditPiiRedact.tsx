import { useState } from 'react';
import { Alert, Box, Button, Chip, FormControl, FormControlLabel, FormLabel, Radio, RadioGroup, Stack, TextField, Typography } from '@mui/material';
import { downloadBlob } from '../bridge';
import { baseName, errorText } from '../editing/pageOps';
import { accentControl, controlLabel, useSingleRun } from '../editing/ToolParts';
import type { EditToolProps } from '../editing/toolProps';
import { onPiiProgress, pii, type PiiRedaction, type RedactionStyle } from './api';
import { PiiBusy, PiiDone, PiiIdle, PiiScanning } from './PiiPanels';
import { PiiReviewList } from './PiiReviewList';
import { applyItemsLabel, foundText, riskSeverity, selectedLocatedCount, selectGroup, type PiiReview } from './piiReview';
import { MetadataChoice, RedactButton } from './RedactionParts';

type Status = 'idle' | 'scanning' | 'review' | 'applying';

/** The custom value field: typed values are located by the engine and join the review. */
function CustomValue({ onAdd }: { onAdd: (value: string) => Promise<string | null> }) {
  const [text, setText] = useState('');
  const [error, setError] = useState<string | null>(null);
  const add = async () => {
    if (!text.trim()) return;
    const refusal = await onAdd(text);
    setError(refusal);
    if (refusal === null) setText('');
  };
  return (
    <Box>
      <Stack direction="row" spacing={1}>
        <TextField
          size="small"
          fullWidth
          label="Add custom value to redact"
          placeholder="e.g. RE-2026-03-0447"
          value={text}
          onChange={(event) => {
            setText(event.target.value);
            setError(null);
          }}
          onKeyDown={(event) => event.key === 'Enter' && void add()}
        />
        <Button variant="outlined" disabled={!text.trim()} onClick={() => void add()}>
          Add
        </Button>
      </Stack>
      {error && (
        <Typography variant="caption" color="error">
          {error}
        </Typography>
      )}
    </Box>
  );
}

export function PdfEditPiiRedact({ file, onEdited, onOpenAiPanel }: EditToolProps) {
  const [status, setStatus] = useState<Status>('idle');
  const [progress, setProgress] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [review, setReview] = useState<PiiReview | null>(null);
  const [scannedHash, setScannedHash] = useState('');
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [expanded, setExpanded] = useState<Set<string>>(new Set());
  const [style, setStyle] = useState<RedactionStyle>('blackbox');
  const [removeMetadata, setRemoveMetadata] = useState(true);
  const [done, setDone] = useState<PiiRedaction | null>(null);
  const [, runOnce] = useSingleRun();

  if (!file) return <Alert severity="info">Please load a PDF file first</Alert>;

  const scan = () =>
    runOnce(async () => {
      setStatus('scanning');
      setError(null);
      setDone(null);
      setProgress('Extracting text positions from PDF...');
      const stop = await onPiiProgress(file.fileHash, setProgress).catch(() => () => {});
      try {
        const found = await pii.detect(file.blob, file.fileHash);
        setReview(found);
        setScannedHash(file.fileHash);
        setSelected(new Set(found.selected));
        setExpanded(new Set(found.expanded));
        setStatus('review');
      } catch (reason) {
        setError(errorText(reason, 'Failed to scan for PII'));
        setStatus('idle');
      } finally {
        stop();
      }
    });

  const addValue = async (value: string): Promise<string | null> => {
    if (!review) return null;
    try {
      const added = await pii.addValue(file.blob, value, review.matches);
      if (added.matches.length === 0) return null;
      setReview({ ...review, matches: [...review.matches, ...added.matches], groups: added.groups, locatedCount: added.locatedCount });
      setSelected((s) => new Set(s).add(added.matches[0]?.value ?? value.trim()));
      setExpanded((s) => new Set(s).add('OTHER'));
      return null;
    } catch (reason) {
      return errorText(reason, 'Value not found in the PDF text');
    }
  };

  const apply = () =>
    runOnce(async () => {
      if (!review) return;
      setError(null);
      if (selectedLocatedCount(review.groups, selected) === 0) {
        setError('No located PII entities selected for redaction');
        return;
      }
      setStatus('applying');
      try {
        const name = `${baseName(file.name)}_pii_redacted.pdf`;
        const scan = { fileHash: scannedHash, riskLevel: review.riskLevel };
        const result = await pii.redact(file.blob, review.matches, [...selected], style, removeMetadata, name, scan);
        setDone(result);
        await onEdited(result);
      } catch (reason) {
        console.error('Failed to apply redactions:', reason);
        setError(errorText(reason, 'Failed to apply redactions'));
      } finally {
        setStatus('review');
      }
    });

  const scanAgain = () => {
    setStatus('idle');
    setReview(null);
    setSelected(new Set());
    setExpanded(new Set());
    setDone(null);
    setError(null);
  };

  if (status === 'idle') return <PiiIdle error={error} onScan={() => void scan()} onCloseError={() => setError(null)} />;
  if (status === 'scanning') return <PiiScanning progress={progress} />;

  const errorBox = error && (
    <Alert severity="error" onClose={() => setError(null)} sx={{ whiteSpace: 'pre-line' }}>
      {error}
    </Alert>
  );
  if (status === 'applying' || !review)
    return (
      <Stack spacing={2}>
        <PiiBusy heading="Applying Redactions..." lines={['Building sanitized PDF for download']} />
        {errorBox}
      </Stack>
    );

  const found = review.hasPii && review.groups.length > 0;
  const listed = review.groups.length > 0;
  const q = selectedLocatedCount(review.groups, selected);
  const toggle = (set: Set<string>, value: string) => {
    const next = new Set(set);
    if (!next.delete(value)) next.add(value);
    return next;
  };
  return (
    <Stack spacing={2}>
      {found ? (
        <Alert severity={riskSeverity(review.riskLevel)}>
          {foundText(review)} <Chip size="small" color={riskSeverity(review.riskLevel)} label={review.riskLevel.toUpperCase()} />
        </Alert>
      ) : (
        <Alert severity="success">No personal information detected in this document.</Alert>
      )}
      {errorBox}
      {done && (
        <PiiDone
          summary={done.summary}
          notLocated={done.notLocated}
          onDownload={() => downloadBlob(done.blob, done.name)}
          onOpenAiPanel={onOpenAiPanel}
        />
      )}
      {listed && review.locatedCount > 0 && (
        <>
          <FormControl>
            <FormLabel id="pii-style-label" sx={{ typography: 'body2', fontWeight: 600 }}>
              Redaction style:
            </FormLabel>
            <RadioGroup row aria-labelledby="pii-style-label" value={style} onChange={(event) => setStyle(event.target.value as RedactionStyle)}>
              <FormControlLabel value="blackbox" control={<Radio size="small" sx={accentControl} />} label="Black Box" slotProps={controlLabel} />
              <FormControlLabel value="placeholder" control={<Radio size="small" sx={accentControl} />} label="Placeholder Text" slotProps={controlLabel} />
            </RadioGroup>
          </FormControl>
          <MetadataChoice checked={removeMetadata} onChange={setRemoveMetadata} />
          <RedactButton disabled={q === 0} busy={false} onClick={() => void apply()}>
            {applyItemsLabel(q)}
          </RedactButton>
          <Box>
            <Chip size="small" color={q > 0 ? 'primary' : 'default'} label={`${q} of ${review.locatedCount} selected`} />
          </Box>
        </>
      )}
      {found && review.locatedCount === 0 && (
        <Alert severity="info">
          PII was detected in the text but none could be precisely located in the PDF layout. This can happen with scanned documents or unusual text encoding.
        </Alert>
      )}
      {listed && (
        <PiiReviewList
          groups={review.groups}
          selected={selected}
          expanded={expanded}
          onToggleValue={(value) => setSelected((s) => toggle(s, value))}
          onToggleGroup={(type) => setExpanded((s) => toggle(s, type))}
          onSelectGroup={(group, select) => setSelected((s) => selectGroup(s, group, select))}
        />
      )}
      <CustomValue onAdd={addValue} />
      <Button variant="outlined" onClick={scanAgain}>
        Scan Again
      </Button>
    </Stack>
  );
}
