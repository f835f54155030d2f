import { useEffect, useRef, useState } from 'react';
import { Alert, Box, Stack, Typography } from '@mui/material';
import { downloadBlob } from '../bridge';
import { CreateCertificateForm, ImportCertificateForm } from './CertificateForms';
import { errorText } from './pageOps';
import { CertificateDetails, ExistingSignatures, isExpired } from './SignatureParts';
import { signing, type CertificateInfo, type FoundSignature } from './signatureApi';
import { BusyButton, SectionTitle, ToolMessages, useSingleRun } from './ToolParts';
import type { EditToolProps } from './toolProps';

/**
 * Signs the working copy with a certificate the engine holds in memory (created on the spot or
 * imported from PKCS#12) and lists the signatures already in it. The identity is dropped on
 * "Clear", when another file becomes the working copy and when the tool is left.
 */
export function PdfEditDigitalSignature({ file, onEdited }: EditToolProps) {
  const [identity, setIdentity] = useState<CertificateInfo | null>(null);
  const [signatures, setSignatures] = useState<FoundSignature[]>([]);
  const [scanning, setScanning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [success, setSuccess] = useState<string | null>(null);
  const [busy, runOnce] = useSingleRun();
  // The working copy this tool produced: becoming it keeps the identity.
  const signedBlob = useRef<string | null>(null);

  useEffect(
    () => () => {
      void signing.clearCertificate().catch((reason) => console.warn('[DigitalSign] Clear failed:', reason));
    },
    [],
  );

  const blob = file?.blob ?? null;
  const shownBlob = useRef(blob);
  useEffect(() => {
    if (shownBlob.current !== null && blob !== shownBlob.current && blob !== signedBlob.current) {
      setIdentity(null);
      void signing.clearCertificate().catch(() => undefined);
    }
    shownBlob.current = blob;
    if (!blob) {
      setSignatures([]);
      return;
    }
    let current = true;
    setScanning(true);
    signing
      .scanSignatures(blob)
      .then((found) => current && setSignatures(found))
      .catch((reason) => {
        console.error('Verification scan failed:', reason);
        if (current) setSignatures([]);
      })
      .finally(() => current && setScanning(false));
    return () => {
      current = false;
    };
  }, [blob]);

  const clear = async () => {
    await signing.clearCertificate().catch(() => undefined);
    setIdentity(null);
    setSuccess(null);
    setError(null);
  };

  const sign = () =>
    runOnce(async () => {
      if (!file) return;
      setError(null);
      setSuccess(null);
      try {
        const signed = await signing.signPdf(file);
        downloadBlob(signed.blob, signed.name);
        signedBlob.current = signed.blob;
        await onEdited(signed);
        setSuccess('PDF has been digitally signed and downloaded successfully.');
      } catch (reason) {
        console.error('[DigitalSign] Signing failed:', reason);
        setError(errorText(reason, 'Failed to sign PDF'));
      }
    });

  if (!file) {
    return <Alert severity="info">Please load a PDF file first</Alert>;
  }

  return (
    <Stack spacing={3}>
      {(scanning || signatures.length > 0) && <ExistingSignatures scanning={scanning} signatures={signatures} />}
      {!identity && <CreateCertificateForm onCreated={setIdentity} />}
      <Box>
        <SectionTitle>Import Certificate</SectionTitle>
        <Typography variant="body2" color="text.secondary" sx={{ mb: 1.5 }}>
          Select a PKCS#12 (.p12/.pfx) certificate file to digitally sign this PDF. Your private key is never stored — it
          remains in memory only during this session.
        </Typography>
        {identity ? (
          <CertificateDetails info={identity} onClear={() => void clear()} />
        ) : (
          <ImportCertificateForm onImported={setIdentity} />
        )}
      </Box>
      {identity && (
        <Box>
          <ToolMessages error={error} success={success} onCloseError={() => setError(null)} onCloseSuccess={() => setSuccess(null)} />
          {isExpired(identity) && (
            <Alert severity="warning" sx={{ mt: 2 }}>
              This certificate has expired. The signature may not be accepted by recipients.
            </Alert>
          )}
          <BusyButton fullWidth disabled={busy} onClick={() => void sign()} busy={busy} busyLabel="Signing PDF..." sx={{ mt: 2 }}>
            Sign PDF & Download
          </BusyButton>
          <Typography variant="caption" color="text.secondary" component="div" sx={{ mt: 1, textAlign: 'center' }}>
            Creates a PKCS#7/CMS signed copy of the PDF with your certificate embedded
          </Typography>
        </Box>
      )}
      {!identity && !scanning && signatures.length === 0 && (
        <Typography variant="body2" color="text.secondary">
          No digital signatures found on this PDF. Import a certificate above to add one.
        </Typography>
      )}
    </Stack>
  );
}
