import { useId, useState } from 'react';
import { Box, Button, Collapse, Typography } from '@mui/material';
import ExpandMoreIcon from '@mui/icons-material/ExpandMore';
import { formatTransferSize, resultLabel } from '../shell/egressJournal';
import type { EgressEntry } from './types';

/** "What was sent": the egress journal's entry for the request behind this answer. */
export function SentDetails({ entry }: { entry: EgressEntry }) {
  const [open, setOpen] = useState(false);
  const id = useId();
  const rows: Array<[string, string]> = [
    ['Host', entry.host],
    ['Path', entry.path],
    ['Feature', entry.feature],
    ['Status', resultLabel(entry)],
    ['Sent', formatTransferSize(entry.bytesSent)],
    ['Received', formatTransferSize(entry.bytesReceived)],
    ['Time', new Date(entry.time).toLocaleTimeString()],
  ];
  return (
    <Box>
      <Button
        size="small"
        aria-expanded={open}
        aria-controls={id}
        onClick={() => setOpen((o) => !o)}
        endIcon={<ExpandMoreIcon sx={{ transform: open ? 'rotate(180deg)' : 'none', transition: 'transform 0.2s' }} />}
        sx={{ textTransform: 'none', px: 1 }}
      >
        What was sent
      </Button>
      <Collapse in={open} id={id}>
        <Box
          component="dl"
          sx={{ display: 'grid', gridTemplateColumns: 'auto 1fr', columnGap: 2, rowGap: 0.5, m: 0, px: 1, py: 1, borderRadius: 1, bgcolor: 'action.hover' }}
        >
          {rows.map(([label, value]) => (
            <Box key={label} sx={{ display: 'contents' }}>
              <Typography component="dt" variant="caption" color="text.secondary">
                {label}
              </Typography>
              <Typography component="dd" variant="caption" sx={{ m: 0, wordBreak: 'break-all' }}>
                {value}
              </Typography>
            </Box>
          ))}
        </Box>
      </Collapse>
    </Box>
  );
}
