import { useState, type ReactNode } from 'react';
import { Box, Button, Chip, Collapse, IconButton, Stack, Tooltip, Typography } from '@mui/material';
import CancelIcon from '@mui/icons-material/Cancel';
import CheckCircleIcon from '@mui/icons-material/CheckCircle';
import DeleteOutlineIcon from '@mui/icons-material/DeleteOutline';
import ExpandLessIcon from '@mui/icons-material/ExpandLess';
import ExpandMoreIcon from '@mui/icons-material/ExpandMore';
import type { CertificateInfo, FoundSignature } from './signatureApi';

const localDateTime = (ms: number) => new Date(ms).toLocaleString();
const localDate = (ms: number) => new Date(ms).toLocaleDateString();

/** A titled box that folds away; open at first. */
function Collapsible({ title, chip, action, children }: { title: string; chip?: ReactNode; action?: ReactNode; children: ReactNode }) {
  const [open, setOpen] = useState(true);
  return (
    <Box sx={{ border: 1, borderColor: 'divider', borderRadius: 2, p: 1.5 }}>
      <Stack direction="row" alignItems="center" spacing={1}>
        <Typography component="h3" variant="subtitle2" sx={{ fontWeight: 700, flex: 1 }}>
          {title} {chip}
        </Typography>
        {action}
        <IconButton size="small" aria-label={open ? `Collapse ${title}` : `Expand ${title}`} onClick={() => setOpen((o) => !o)}>
          {open ? <ExpandLessIcon fontSize="small" /> : <ExpandMoreIcon fontSize="small" />}
        </IconButton>
      </Stack>
      <Collapse in={open}>
        <Box sx={{ pt: 1 }}>{children}</Box>
      </Collapse>
    </Box>
  );
}

function SignatureRow({ signature }: { signature: FoundSignature }) {
  const tint = signature.valid ? 'rgba(76, 175, 80, 0.08)' : 'rgba(244, 67, 54, 0.08)';
  return (
    <Box data-testid="signature-row" sx={{ p: 1.5, borderRadius: 1, bgcolor: tint }}>
      <Stack direction="row" alignItems="center" spacing={1}>
        {signature.valid ? <CheckCircleIcon color="success" fontSize="small" /> : <CancelIcon color="error" fontSize="small" />}
        <Typography variant="body2" sx={{ fontWeight: 600 }}>
          {signature.signerName}
        </Typography>
        <Chip size="small" label={signature.valid ? 'Valid' : 'Invalid'} color={signature.valid ? 'success' : 'error'} />
      </Stack>
      {signature.signedAt !== null && (
        <Typography variant="caption" component="div">
          Signed: {localDateTime(signature.signedAt)}
        </Typography>
      )}
      {signature.certificateInfo && (
        <Typography variant="caption" component="div">
          Issuer: {signature.certificateInfo.issuer}
        </Typography>
      )}
      {signature.reason && (
        <Typography variant="caption" component="div">
          Reason: {signature.reason}
        </Typography>
      )}
      {signature.revisionNote && (
        <Typography variant="caption" component="div" color="text.secondary">
          {signature.revisionNote}
        </Typography>
      )}
    </Box>
  );
}

export function ExistingSignatures({ scanning, signatures }: { scanning: boolean; signatures: FoundSignature[] }) {
  return (
    <Collapsible title="Existing Signatures" chip={<Chip size="small" label={signatures.length} />}>
      {scanning ? (
        <Typography variant="body2" color="text.secondary">
          Scanning for digital signatures...
        </Typography>
      ) : (
        <Stack spacing={1}>
          {signatures.map((signature, index) => (
            <SignatureRow key={index} signature={signature} />
          ))}
        </Stack>
      )}
    </Collapsible>
  );
}

function DetailRow({ label, children }: { label: string; children: ReactNode }) {
  return (
    <Stack direction="row" spacing={1} sx={{ py: 0.25 }}>
      <Typography variant="caption" sx={{ fontWeight: 600, minWidth: 100 }}>
        {label}
      </Typography>
      <Typography variant="caption" component="div" sx={{ wordBreak: 'break-all' }}>
        {children}
      </Typography>
    </Stack>
  );
}

export function isExpired(info: CertificateInfo, now = Date.now()): boolean {
  return now > info.validTo;
}

export function CertificateDetails({ info, onClear }: { info: CertificateInfo; onClear: () => void }) {
  const clear = (
    <Tooltip title="Clear certificate from memory">
      <Button size="small" color="error" startIcon={<DeleteOutlineIcon fontSize="small" />} onClick={onClear}>
        Clear
      </Button>
    </Tooltip>
  );
  return (
    <Collapsible title="Certificate Imported" action={clear}>
      <DetailRow label="Subject">{info.subject}</DetailRow>
      <DetailRow label="Issuer">{info.issuer}</DetailRow>
      <DetailRow label="Valid Period">
        {localDate(info.validFrom)} — {localDate(info.validTo)}{' '}
        {isExpired(info) && <Chip size="small" color="error" label="Expired" />}
      </DetailRow>
      <DetailRow label="Key Type">{info.keyType}</DetailRow>
      <DetailRow label="Serial Number">{info.serialNumber}</DetailRow>
    </Collapsible>
  );
}
