import { useRef, useState, type KeyboardEvent } from 'react';
import { Alert, Box, Button, Chip, CircularProgress, Stack, TextField, Typography } from '@mui/material';
import { errorText } from './pageOps';
import { SectionTitle } from './ToolParts';
import { isCertificateFileName, signing, type CertificateInfo } from './signatureApi';

const onEnter = (action: () => void) => (event: KeyboardEvent) => {
  if (event.key === 'Enter') {
    event.preventDefault();
    action();
  }
};

/** "Quick Start": a self-signed certificate made by the engine. */
export function CreateCertificateForm({ onCreated }: { onCreated: (info: CertificateInfo) => void }) {
  const [name, setName] = useState('');
  const [email, setEmail] = useState('');
  const [organization, setOrganization] = useState('');
  const [generating, setGenerating] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const create = async () => {
    if (generating) return;
    if (!name.trim()) {
      setError('Please enter your name');
      return;
    }
    setError(null);
    setGenerating(true);
    try {
      onCreated(await signing.createCertificate(name.trim(), email.trim(), organization.trim()));
    } catch (reason) {
      console.error('[DigitalSign] Generation failed:', reason);
      setError(errorText(reason, 'Failed to generate certificate'));
    } finally {
      setGenerating(false);
    }
  };

  return (
    <Box>
      <SectionTitle>Quick Start: Create Certificate</SectionTitle>
      <Typography variant="body2" color="text.secondary" sx={{ mb: 1.5 }}>
        Generate a free self-signed certificate instantly. No external tools needed. Great for personal documents, internal
        use, and proving document integrity.
      </Typography>
      <Stack spacing={1.5}>
        <TextField
          size="small"
          label="Your Name *"
          placeholder="e.g. Jane Smith"
          value={name}
          onChange={(event) => setName(event.target.value)}
          onKeyDown={onEnter(() => void create())}
        />
        <TextField size="small" label="Email (optional)" placeholder="e.g. jane@example.com" value={email} onChange={(event) => setEmail(event.target.value)} />
        <TextField
          size="small"
          label="Organization (optional)"
          placeholder="e.g. Acme Corp"
          value={organization}
          onChange={(event) => setOrganization(event.target.value)}
        />
        <Button
          variant="contained"
          disabled={generating || !name.trim()}
          onClick={() => void create()}
          startIcon={generating ? <CircularProgress size={16} color="inherit" /> : undefined}
          sx={{ bgcolor: '#4caf50', '&:hover': { bgcolor: '#43a047' } }}
        >
          {generating ? 'Generating...' : 'Create Certificate'}
        </Button>
        {error && <Alert severity="error">{error}</Alert>}
      </Stack>
      <Typography variant="body2" color="text.secondary" sx={{ mt: 1.5 }}>
        Already have a certificate? Import your .p12/.pfx file below.
      </Typography>
    </Box>
  );
}

/** A PKCS#12 file and its password, read by the engine. */
export function ImportCertificateForm({ onImported }: { onImported: (info: CertificateInfo) => void }) {
  const [file, setFile] = useState<File | null>(null);
  const [password, setPassword] = useState('');
  const [importing, setImporting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const input = useRef<HTMLInputElement>(null);

  const choose = (chosen: File | undefined) => {
    if (!chosen) return;
    if (!isCertificateFileName(chosen.name)) {
      setError('Please select a .p12 or .pfx certificate file');
      return;
    }
    setError(null);
    setFile(chosen);
  };

  const importFile = async () => {
    if (importing) return;
    if (!file) {
      setError('Please select a certificate file first');
      return;
    }
    setError(null);
    setImporting(true);
    try {
      const info = await signing.importCertificate(file, password);
      setPassword('');
      onImported(info);
    } catch (reason) {
      console.error('[DigitalSign] Import failed:', reason);
      setError(errorText(reason, 'Failed to import certificate'));
    } finally {
      setImporting(false);
    }
  };

  return (
    <Stack spacing={1.5}>
      <Stack direction="row" spacing={1} alignItems="center">
        <Button variant="outlined" onClick={() => input.current?.click()}>
          {file ? 'Change File' : 'Select .p12/.pfx'}
        </Button>
        {file && <Chip label={file.name} onDelete={() => setFile(null)} />}
        <input
          ref={input}
          type="file"
          accept=".p12,.pfx"
          hidden
          data-testid="certificate-file"
          onChange={(event) => {
            choose(event.target.files?.[0]);
            event.target.value = '';
          }}
        />
      </Stack>
      <TextField
        size="small"
        type="password"
        label="Certificate Password"
        placeholder="Enter certificate password"
        value={password}
        onChange={(event) => setPassword(event.target.value)}
        onKeyDown={onEnter(() => void importFile())}
      />
      <Button variant="contained" disabled={importing} onClick={() => void importFile()}>
        {importing ? 'Importing...' : 'Import Certificate'}
      </Button>
      {error && <Alert severity="error">{error}</Alert>}
    </Stack>
  );
}
