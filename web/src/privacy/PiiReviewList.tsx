import type { ComponentType } from 'react';
import { Box, Button, Checkbox, Chip, Collapse, Stack, Tooltip, Typography } from '@mui/material';
import { alpha, useTheme } from '@mui/material/styles';
import BadgeIcon from '@mui/icons-material/Badge';
import CalendarMonthIcon from '@mui/icons-material/CalendarMonth';
import CategoryIcon from '@mui/icons-material/Category';
import EmailIcon from '@mui/icons-material/Email';
import ErrorOutlineIcon from '@mui/icons-material/ErrorOutline';
import ExpandLessIcon from '@mui/icons-material/ExpandLess';
import ExpandMoreIcon from '@mui/icons-material/ExpandMore';
import PersonIcon from '@mui/icons-material/Person';
import PhoneIcon from '@mui/icons-material/Phone';
import PlaceIcon from '@mui/icons-material/Place';
import { accentControl } from '../editing/ToolParts';
import { confidenceColor, groupCount, orderedRows, pagesText, rowDetails, type PiiGroup, type PiiValueRow } from './piiReview';

const ICONS: Record<string, ComponentType<{ fontSize?: 'small' }>> = {
  EMAIL: EmailIcon,
  PHONE: PhoneIcon,
  SSN: BadgeIcon,
  CREDIT_CARD: BadgeIcon,
  ADDRESS: PlaceIcon,
  NAME: PersonIcon,
  DOB: CalendarMonthIcon,
};

/** The icon of a PII category (a generic one for categories without their own). */
export function PiiCategoryIcon({ type }: { type: string }) {
  const Icon = ICONS[type] ?? CategoryIcon;
  return <Icon fontSize="small" />;
}

const NOT_LOCATED_HINT = 'Could not locate this text in the PDF — it may span a page boundary or use special encoding';

function ValueRow({ row, fragment, selected, onToggle }: { row: PiiValueRow; fragment: boolean; selected: boolean; onToggle: () => void }) {
  const theme = useTheme();
  const [confidence, ...rest] = rowDetails(row);
  return (
    <Stack direction="row" alignItems="flex-start" spacing={0.5} sx={{ pl: fragment ? 4 : 0, py: 0.25 }} data-testid="pii-row">
      <Checkbox size="small" checked={selected && row.located} disabled={!row.located} onChange={onToggle} inputProps={{ 'aria-label': row.value }} sx={accentControl} />
      <Box sx={{ minWidth: 0, pt: 0.75 }}>
        <Stack direction="row" spacing={1} alignItems="center" flexWrap="wrap" useFlexGap>
          <Typography
            component="span"
            sx={{
              fontFamily: 'monospace',
              fontSize: fragment ? '0.78rem' : '0.875rem',
              color: fragment || !row.located ? 'text.secondary' : 'text.primary',
              bgcolor: row.located && selected ? alpha(theme.palette.warning.main, 0.15) : 'transparent',
              px: 0.5,
              borderRadius: 0.5,
              wordBreak: 'break-all',
            }}
          >
            {row.value}
          </Typography>
          {fragment && (
            <Typography component="span" variant="caption" sx={{ fontStyle: 'italic', color: 'text.secondary' }}>
              fragment
            </Typography>
          )}
          {row.subLabel && <Chip size="small" variant="outlined" label={row.subLabel} color={row.subLabel === 'Credit Card' ? 'error' : 'warning'} sx={{ height: 20 }} />}
          {!row.located && (
            <Tooltip title={NOT_LOCATED_HINT}>
              <ErrorOutlineIcon fontSize="small" color="warning" aria-label={NOT_LOCATED_HINT} />
            </Tooltip>
          )}
        </Stack>
        <Typography variant="caption" color="text.secondary">
          {pagesText(row)} • <span style={{ color: confidenceColor(row.confidence) }}>{confidence}</span>
          {rest.map((part) => ` • ${part}`).join('')}
        </Typography>
      </Box>
    </Stack>
  );
}

export interface PiiReviewListProps {
  groups: PiiGroup[];
  selected: ReadonlySet<string>;
  expanded: ReadonlySet<string>;
  onToggleValue: (value: string) => void;
  onToggleGroup: (type: string) => void;
  onSelectGroup: (group: PiiGroup, select: boolean) => void;
}

/** One collapsible group per category, its values with their checkboxes. */
export function PiiReviewList({ groups, selected, expanded, onToggleValue, onToggleGroup, onSelectGroup }: PiiReviewListProps) {
  return (
    <Stack spacing={1} aria-label="Personal information found">
      {groups.map((group) => {
        const open = expanded.has(group.type);
        return (
          <Box key={group.type} sx={{ border: 1, borderColor: 'divider', borderRadius: 1 }}>
            <Stack
              direction="row"
              alignItems="center"
              spacing={1}
              role="button"
              aria-expanded={open}
              aria-label={group.label}
              tabIndex={0}
              onClick={() => onToggleGroup(group.type)}
              onKeyDown={(event) => (event.key === 'Enter' || event.key === ' ') && onToggleGroup(group.type)}
              sx={{ px: 1.5, py: 1, cursor: 'pointer' }}
            >
              <PiiCategoryIcon type={group.type} />
              <Typography sx={{ fontWeight: 600, flex: 1 }}>{group.label}</Typography>
              <Chip size="small" variant="outlined" color={group.color} label={groupCount(group, selected)} />
              {open ? <ExpandLessIcon fontSize="small" /> : <ExpandMoreIcon fontSize="small" />}
            </Stack>
            <Collapse in={open}>
              <Box sx={{ px: 1.5, pb: 1 }}>
                <Stack direction="row" spacing={1}>
                  <Button size="small" onClick={() => onSelectGroup(group, true)}>
                    Select All
                  </Button>
                  <Button size="small" onClick={() => onSelectGroup(group, false)}>
                    Deselect All
                  </Button>
                </Stack>
                {orderedRows(group).map(({ row, fragment }) => (
                  <ValueRow key={row.value} row={row} fragment={fragment} selected={selected.has(row.value)} onToggle={() => onToggleValue(row.value)} />
                ))}
              </Box>
            </Collapse>
          </Box>
        );
      })}
    </Stack>
  );
}
