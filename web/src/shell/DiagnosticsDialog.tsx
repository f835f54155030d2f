import { useEffect, useReducer, useState } from 'react';
import {
  Box,
  Button,
  Chip,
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

const LEVEL_COLOR: Record<ReportLevel, 'default' | 'info' | 'warning' | 'error'> = {
  info: 'info',
  warning: 'warning',
  error: 'error',
  fatal: 'error',
};

function time(value: string | number): string {
  return new Date(value).toLocaleTimeString();
}

/** Developer view of the in-memory report and metric buffers. */
export function DiagnosticsDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const [tab, setTab] = useState(0);
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  useEffect(() => errorReporting.subscribe(rerender), []);

  const logs = errorReporting.getLogBuffer().reverse();
  const metrics = errorReporting.getMetrics().reverse();

  return (
    <Dialog open={open} onClose={onClose} fullWidth maxWidth="md" aria-labelledby="diagnostics-title">
      <DialogTitle id="diagnostics-title">Diagnostics</DialogTitle>
      <DialogContent dividers>
        <Typography variant="body2" color="text.secondary" sx={{ mb: 2 }}>
          Session {errorReporting.getSessionId()}. Reports stay on this device.
        </Typography>
        <Tabs value={tab} onChange={(_, value: number) => setTab(value)} sx={{ mb: 2 }}>
          <Tab label={`Log (${logs.length})`} />
          <Tab label={`Metrics (${metrics.length})`} />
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
      </DialogContent>
      <DialogActions>
        <Button color="warning" onClick={() => errorReporting.clearLogs()}>
          Clear
        </Button>
        <Button onClick={onClose}>Close</Button>
      </DialogActions>
    </Dialog>
  );
}
