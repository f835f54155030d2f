import { useId, useState } from 'react';
import { Box, ButtonBase, Collapse, Typography } from '@mui/material';
import ExpandMoreIcon from '@mui/icons-material/ExpandMore';
import { Markdown } from './Markdown';

/** The document's summary (Markdown, as the service writes it), folded away on request. */
export function SummaryBox({ summary }: { summary: string }) {
  const [open, setOpen] = useState(true);
  const id = useId();
  return (
    <Box component="section" sx={{ mx: 3, mt: 2, border: 1, borderColor: 'divider', borderRadius: 1 }}>
      <ButtonBase
        aria-expanded={open}
        aria-controls={id}
        onClick={() => setOpen((o) => !o)}
        sx={{ width: '100%', justifyContent: 'space-between', px: 2, py: 1, borderRadius: 1 }}
      >
        <Typography component="h3" variant="subtitle2" sx={{ fontWeight: 700 }}>
          Document Summary
        </Typography>
        <ExpandMoreIcon fontSize="small" sx={{ transform: open ? 'rotate(180deg)' : 'none', transition: 'transform 0.2s' }} />
      </ButtonBase>
      <Collapse in={open} id={id}>
        <Box sx={{ px: 2, pb: 2 }}>
          <Markdown text={summary} />
        </Box>
      </Collapse>
    </Box>
  );
}
