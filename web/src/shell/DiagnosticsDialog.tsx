import { useCallback, useEffect, useReducer, useState } from 'react';
import RefreshIcon from '@mui/icons-material/Refresh';
import {
  Alert,
  Box,
  Button,
  Chip,
  CircularProgress,
  Dialog,
  DialogActions,
  DialogContent,
  DialogTitle,
  Tab,
  Table,
  TableBody,
  TableCell,
  TableHead,
  TableRow,
  Tabs,
  Typography,
} from '@mui/material';
import { errorReporting, type ReportLevel } from './errorReporting';
import {
  destination,
  formatTransferSize,
  loadEgressJournal,
  resultLabel,
  type EgressEntry,
} from './egressJournal';

const LEVEL_COLOR: Record<ReportLevel, 'default' | 'info' | 'warning' | 'error'> = {
  info: 'info',
  warning: 'warning',
  error: 'error',
  fatal: 'error',
};

function time(value: string | number): string {
  return new Date(value).toLocaleTimeString();
}

const EGRESS_TAB = 2;

type EgressState =
  | { status: 'loading' }
  | { status: 'loaded'; entries: EgressEntry[] }
  | { status: 'error'; message: string };

/** The engine's journal of requests that left this machine, newest first. */
function EgressJournalTable() {
  const [state, setState] = useState<EgressState>({ status: 'loading' });

  const refresh = useCallback(() => {
    setState({ status: 'loading' });
    loadEgressJournal().then(
      (entries) => setState({ status: 'loaded', entries }),
      (error: unknown) =>
        setState({ status: 'error', message: error instanceof Error ? error.message : String(error) }),
    );
  }, []);
  useEffect(refresh, [refresh]);

  return (
    <Box>
      <Box sx={{ display: 'flex', alignItems: 'center', gap: 2, mb: 1 }}>
        <Typography variant="body2" color="text.secondary" sx={{ flex: 1 }}>
          Where each request went, which feature asked and how many bytes travelled. Contents are
          never recorded.
        </Typography>
        <Button
          size="small"
          startIcon={<RefreshIcon />}
          onClick={refresh}
          disabled={state.status === 'loading'}
        >
          Refresh
        </Button>
      </Box>
      {state.status === 'loading' && (
        <Box sx={{ display: 'flex', justifyContent: 'center', py: 3 }}>
          <CircularProgress size={24} aria-label="Loading outbound requests" />
        </Box>
      )}
      {state.status === 'error' && <Alert severity="error">{state.message}</Alert>}
      {state.status === 'loaded' &&
        (state.entries.length === 0 ? (
          <Typography color="text.secondary">No outbound requests</Typography>
        ) : (
          <Table size="small" aria-label="Outbound requests">
            <TableHead>
              <TableRow>
                <TableCell>Time</TableCell>
                <TableCell>Destination</TableCell>
                <TableCell>Feature</TableCell>
                <TableCell>Result</TableCell>
                <TableCell align="right">Sent</TableCell>
                <TableCell align="right">Received</TableCell>
              </TableRow>
            </TableHead>
            <TableBody>
              {state.entries.map((entry, index) => (
                <TableRow key={`${entry.time}-${index}`}>
                  <TableCell sx={{ whiteSpace: 'nowrap' }}>
                    {new Date(entry.time).toLocaleString(undefined, { dateStyle: 'short', timeStyle: 'medium' })}
                  </TableCell>
                  <TableCell sx={{ overflowWrap: 'anywhere', minWidth: 240 }} title={destination(entry)}>
                    <Box component="code" sx={{ fontSize: 12, display: 'block' }}>
                      {entry.scheme}://{entry.host}
                    </Box>
                    <Box component="code" sx={{ fontSize: 12, display: 'block', color: 'text.secondary' }}>
                      {entry.method} {entry.path}
                    </Box>
                  </TableCell>
                  <TableCell sx={{ whiteSpace: 'nowrap' }}>{entry.feature}</TableCell>
                  <TableCell>
                    <Chip
                      size="small"
                      label={resultLabel(entry)}
                      color={entry.outcome === 'ok' && entry.status < 400 ? 'default' : 'warning'}
                    />
                  </TableCell>
                  <TableCell align="right" sx={{ whiteSpace: 'nowrap' }}>
                    {formatTransferSize(entry.bytesSent)}
                  </TableCell>
                  <TableCell align="right" sx={{ whiteSpace: 'nowrap' }}>
                    {formatTransferSize(entry.bytesReceived)}
                  </TableCell>
                </TableRow>
              ))}
            </TableBody>
          </Table>
        ))}
    </Box>
  );
}

/** Developer view of the in-memory report and metric buffers and of the engine's egress journal. */
export function DiagnosticsDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const [tab, setTab] = useState(0);
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  useEffect(() => errorReporting.subscribe(rerender), []);

  const logs = errorReporting.getLogBuffer().reverse();
  const metrics = errorReporting.getMetrics().reverse();

  return (
    <Dialog
      open={open}
      onClose={onClose}
      fullWidth
      // Addresses need the room.
      maxWidth={tab === EGRESS_TAB ? 'lg' : 'md'}
      aria-labelledby="diagnostics-title"
    >
      <DialogTitle id="diagnostics-title">Diagnostics</DialogTitle>
      <DialogContent dividers>
        <Typography variant="body2" color="text.secondary" sx={{ mb: 2 }}>
          Session {errorReporting.getSessionId()}. Reports stay on this device.
        </Typography>
        <Tabs value={tab} onChange={(_, value: number) => setTab(value)} sx={{ mb: 2 }}>
          <Tab label={`Log (${logs.length})`} />
          <Tab label={`Metrics (${metrics.length})`} />
          <Tab label="Outbound requests" />
        </Tabs>
        {tab === 0 &&
          (logs.length === 0 ? (
            <Typography color="text.secondary">No reports.</Typography>
          ) : (
            <Table size="small" aria-label="Log">
              <TableHead>
                <TableRow>
                  <TableCell>Time</TableCell>
                  <TableCell>Level</TableCell>
                  <TableCell>Message</TableCell>
                  <TableCell>Tags</TableCell>
                </TableRow>
              </TableHead>
              <TableBody>
                {logs.map((report, index) => (
                  <TableRow key={`${report.timestamp}-${index}`}>
                    <TableCell sx={{ whiteSpace: 'nowrap' }}>{time(report.timestamp)}</TableCell>
                    <TableCell>
                      <Chip size="small" label={report.level} color={LEVEL_COLOR[report.level]} />
                    </TableCell>
                    <TableCell sx={{ wordBreak: 'break-word' }}>{report.message}</TableCell>
                    <TableCell>
                      <Box component="code" sx={{ fontSize: 12 }}>
                        {Object.entries(report.tags)
                          .map(([key, value]) => `${key}=${value}`)
                          .join(' ')}
                      </Box>
                    </TableCell>
                  </TableRow>
                ))}
              </TableBody>
            </Table>
          ))}
        {tab === 1 &&
          (metrics.length === 0 ? (
            <Typography color="text.secondary">No metrics.</Typography>
          ) : (
            <Table size="small" aria-label="Metrics">
              <TableHead>
                <TableRow>
                  <TableCell>Time</TableCell>
                  <TableCell>Name</TableCell>
                  <TableCell align="right">Value</TableCell>
                  <TableCell>Unit</TableCell>
                </TableRow>
              </TableHead>
              <TableBody>
                {metrics.map((metric, index) => (
                  <TableRow key={`${metric.timestamp}-${index}`}>
                    <TableCell sx={{ whiteSpace: 'nowrap' }}>{time(metric.timestamp)}</TableCell>
                    <TableCell>{metric.name}</TableCell>
                    <TableCell align="right">{metric.value}</TableCell>
                    <TableCell>{metric.unit}</TableCell>
                  </TableRow>
                ))}
              </TableBody>
            </Table>
          ))}
        {tab === EGRESS_TAB && <EgressJournalTable />}
      </DialogContent>
      <DialogActions>
        {tab !== EGRESS_TAB && (
          <Button color="warning" onClick={() => errorReporting.clearLogs()}>
            Clear
          </Button>
        )}
        <Button onClick={onClose}>Close</Button>
      </DialogActions>
    </Dialog>
  );
}
