import { invoke, uploadBlob } from '../bridge';
import { editor, type EditedDoc } from './api';

/** A certificate as the engine describes it; times are Unix milliseconds. */
export interface CertificateInfo {
  subject: string;
  issuer: string;
  validFrom: number;
  validTo: number;
  serialNumber: string;
  keyType: string;
}

/** A signature found in the working document. */
export interface FoundSignature {
  valid: boolean;
  signerName: string;
  signedAt: number | null;
  certificateInfo: CertificateInfo | null;
  reason: string | null;
  /** Set when the signature covers an earlier revision of the file only. */
  revisionNote: string | null;
}

/** The signing identity lives in the engine; these commands create, import, drop and use it. */
export const signing = {
  createCertificate: (name: string, email: string, organization: string) =>
    invoke<CertificateInfo>('editor.createCertificate', { name, email, organization }),
  async importCertificate(file: File, password: string): Promise<CertificateInfo> {
    const blob = await uploadBlob(file, file.name);
    return invoke<CertificateInfo>('editor.importCertificate', { blob: blob.id, password });
  },
  clearCertificate: () => invoke<null>('editor.clearCertificate', {}),
  signPdf: (doc: EditedDoc) => editor.signPdf(doc.blob, doc.name),
  async scanSignatures(blob: string): Promise<FoundSignature[]> {
    const result = await invoke<{ signatures?: FoundSignature[] } | null>('editor.scanSignatures', { blob });
    return Array.isArray(result?.signatures) ? result.signatures : [];
  },
};

/** "Please select a .p12 or .pfx certificate file" applies to other names (any letter case). */
export function isCertificateFileName(name: string): boolean {
  return /\.(p12|pfx)$/i.test(name);
}
